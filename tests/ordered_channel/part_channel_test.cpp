#include "ordered_channel/part_channel.hpp"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

namespace meltova::ordered_channel {
namespace {

using Key = std::tuple<std::size_t, std::size_t, bool>;

Key key_of(const PartKey& key) { return {key.group, key.part, key.last}; }
PartKey part_key(const Key& key) { return {std::get<0>(key), std::get<1>(key), std::get<2>(key)}; }

// The keys `recv` hands over until it returns nothing.
std::vector<Key> drain(PartReceiver<std::size_t>& receiver) {
    std::vector<Key> out;
    while (std::optional<Part<std::size_t>> part = receiver.recv()) out.push_back(key_of(part->key));
    return out;
}

struct OrderCase {
    const char* name;
    std::vector<Key> sent;      // in sending order
    std::vector<Key> received;  // after the senders are gone
};

class PartOrder : public testing::TestWithParam<OrderCase> {};

TEST_P(PartOrder, HandsOverPartsByGroupThenPartAndStopsAtAMissingOne) {
    auto [sender, receiver] = part_channel<std::size_t>(1000);
    for (const Key& key : GetParam().sent) ASSERT_TRUE(sender.send(part_key(key), 0, 1));
    { auto gone = std::move(sender); }
    EXPECT_EQ(drain(receiver), GetParam().received);
}

INSTANTIATE_TEST_SUITE_P(
    PartChannel, PartOrder,
    testing::Values(
        OrderCase{
            "OnePartPerGroup", {{2, 0, true}, {0, 0, true}, {1, 0, true}}, {{0, 0, true}, {1, 0, true}, {2, 0, true}}},
        OrderCase{"PartsOfInterleavedGroups",
                  {{1, 0, false}, {0, 1, false}, {1, 1, true}, {0, 0, false}, {0, 2, true}},
                  {{0, 0, false}, {0, 1, false}, {0, 2, true}, {1, 0, false}, {1, 1, true}}},
        OrderCase{"OnlyTheLastMarkEndsAGroup", {{1, 0, true}, {0, 0, false}}, {{0, 0, false}}},
        OrderCase{"MissingPartDropsTheLaterOnes", {{0, 0, false}, {0, 2, true}, {1, 0, true}}, {{0, 0, false}}},
        OrderCase{"Nothing", {}, {}}),
    [](const testing::TestParamInfo<OrderCase>& info) { return info.param.name; });

// A part ahead of its turn waits while the held parts fill the channel; the part in turn passes whatever its
// weight, and every part comes out in order.
TEST(PartChannel, APartAheadOfItsTurnWaitsForRoomWhileThePartInTurnPasses) {
    auto [sender, receiver] = part_channel<std::size_t>(10);
    ASSERT_TRUE(sender.send({1, 0, true}, 1, 10));
    bool ahead_sent = false;
    std::thread ahead([&, ahead_sender = sender]() mutable { ahead_sent = ahead_sender.send({2, 0, true}, 2, 5); });
    ASSERT_TRUE(sender.send({0, 0, true}, 0, 100));
    { auto gone = std::move(sender); }
    std::vector<std::size_t> values;
    while (std::optional<Part<std::size_t>> part = receiver.recv()) values.push_back(part->value);
    ahead.join();
    EXPECT_TRUE(ahead_sent);
    EXPECT_EQ(values, (std::vector<std::size_t>{0, 1, 2}));
}

// Many senders that take groups in turn, as workers take segments, and parts of uneven weights against a bound
// that holds only a few of them: each receipt wakes only the senders it lets through, and none is left waiting
// while its part is in turn or fits.
TEST(PartChannel, ManySendersAgainstATightBoundAllGetThroughInOrder) {
    constexpr std::size_t kGroups = 60;
    constexpr std::size_t kParts = 6;
    for (const std::size_t max_weight : {std::size_t{0}, std::size_t{3}, std::size_t{7}}) {
        auto [sender, receiver] = part_channel<std::size_t>(max_weight);
        std::atomic<std::size_t> next_group{0};
        std::vector<std::thread> senders;
        for (std::size_t thread = 0; thread < 8; ++thread) {
            senders.emplace_back([&, mine = sender]() mutable {
                for (std::size_t group = next_group++; group < kGroups; group = next_group++) {
                    for (std::size_t part = 0; part < kParts; ++part) {
                        const std::size_t weight = 1 + (group + part) % 3;
                        ASSERT_TRUE(mine.send({group, part, part + 1 == kParts}, group * kParts + part, weight));
                    }
                }
            });
        }
        { auto gone = std::move(sender); }
        std::vector<std::size_t> values;
        while (std::optional<Part<std::size_t>> part = receiver.recv()) values.push_back(part->value);
        for (std::thread& thread : senders) thread.join();
        ASSERT_EQ(values.size(), kGroups * kParts) << max_weight;
        for (std::size_t index = 0; index < values.size(); ++index) EXPECT_EQ(values[index], index) << max_weight;
    }
}

// Parts that may carry an error: a receiver that meets one stops and drops the channel, and senders waiting for
// room or for their turn are let go with false instead of waiting forever.
TEST(PartChannel, AReceiverThatStopsAtAnErrorPartReleasesTheWaitingSenders) {
    auto [sender, receiver] = part_channel<std::string>(4);
    std::vector<bool> later_sent;
    std::thread later([&, later_sender = sender]() mutable {
        // Group 1 is not in turn before group 0 ends; its parts fill the channel, then wait.
        for (std::size_t part = 0; part < 5; ++part) {
            later_sent.push_back(later_sender.send({1, part, part == 4}, "later", 2));
        }
    });
    std::thread first([&, first_sender = sender]() mutable {
        ASSERT_TRUE(first_sender.send({0, 0, false}, "records", 1));
        ASSERT_TRUE(first_sender.send({0, 1, false}, "error", 1));
        // The receiver may already be gone.
        static_cast<void>(first_sender.send({0, 2, true}, "records", 1));
    });
    { auto gone = std::move(sender); }
    std::vector<std::string> received;
    {
        auto writer = std::move(receiver);
        while (std::optional<Part<std::string>> part = writer.recv()) {
            received.push_back(part->value);
            if (part->value == "error") break;
        }
    }
    first.join();
    later.join();
    EXPECT_EQ(received, (std::vector<std::string>{"records", "error"}));
    ASSERT_EQ(later_sent.size(), 5u);
    EXPECT_FALSE(later_sent.back());
}

// One group held back (a slow segment) while senders send the parts of those after it: the parts waiting for it never
// weigh more than the channel's bound, and once it comes every part is handed over in order.
TEST(PartChannel, LetsPartsAheadOfAHeldBackGroupRunAheadOnlyAsFarAsTheWeightBound) {
    constexpr std::size_t kBound = 10;
    constexpr std::size_t kAhead = 20;  // groups of two parts each
    auto [sender, receiver] = part_channel<std::size_t>(kBound);
    std::atomic<std::size_t> waiting{0};
    std::atomic<std::size_t> most_waiting{0};
    std::atomic<std::size_t> next{1};
    std::vector<std::thread> senders;
    for (int t = 0; t < 3; ++t) {
        senders.emplace_back([own = sender, &next, &waiting, &most_waiting]() mutable {
            for (std::size_t group = next++; group <= kAhead; group = next++) {
                for (std::size_t part = 0; part < 2; ++part) {
                    if (!own.send({group, part, part == 1}, group, 1)) return;
                    const std::size_t now = ++waiting;
                    std::size_t most = most_waiting;
                    while (now > most && !most_waiting.compare_exchange_weak(most, now)) {
                    }
                }
            }
        });
    }
    std::vector<Key> received;
    std::thread reader([&receiver = receiver, &received, &waiting] {
        while (std::optional<Part<std::size_t>> part = receiver.recv()) {
            received.push_back(key_of(part->key));
            if (part->key.group > 0) --waiting;
        }
    });
    while (waiting < kBound) std::this_thread::yield();
    // Time for a channel without the bound to take more (it does, and the check below sees it).
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(most_waiting.load(), kBound);
    ASSERT_TRUE(sender.send({0, 0, true}, 0, 1));
    { auto gone = std::move(sender); }
    for (std::thread& thread : senders) thread.join();
    reader.join();
    std::vector<Key> expected = {{0, 0, true}};
    for (std::size_t group = 1; group <= kAhead; ++group) {
        expected.emplace_back(group, 0, false);
        expected.emplace_back(group, 1, true);
    }
    EXPECT_EQ(received, expected);
}

// Two parts ahead of the turn wait for room that a receipt frees for one of them: the one whose group comes sooner
// takes it, whichever began to wait first, and the other passes once the receiver has taken more.
TEST(PartChannel, RoomGoesToTheWaitingPartNearestTheTurn) {
    for (const bool far_first : {true, false}) {
        auto [sender, receiver] = part_channel<std::size_t>(10);
        ASSERT_TRUE(sender.send({0, 0, true}, 0, 10));
        std::mutex mutex;
        std::vector<std::size_t> passed;
        const auto start = [&](std::size_t group) {
            return std::thread([&, group, own = sender]() mutable {
                ASSERT_TRUE(own.send({group, 0, true}, group, 6));
                const std::lock_guard lock(mutex);
                passed.push_back(group);
            });
        };
        const auto await_waiting = [&receiver](std::size_t count) {
            while (receiver.waiting_senders() < count) std::this_thread::yield();
        };
        std::thread first = start(far_first ? 3 : 2);
        await_waiting(1);
        std::thread second = start(far_first ? 2 : 3);
        await_waiting(2);
        ASSERT_EQ(receiver.recv()->key.group, 0u);
        while (true) {
            const std::lock_guard lock(mutex);
            if (!passed.empty()) break;
        }
        ASSERT_TRUE(sender.send({1, 0, true}, 1, 0));
        { auto gone = std::move(sender); }
        EXPECT_EQ(drain(receiver), (std::vector<Key>{{1, 0, true}, {2, 0, true}, {3, 0, true}})) << far_first;
        first.join();
        second.join();
        EXPECT_EQ(passed, (std::vector<std::size_t>{2, 3})) << far_first;
    }
}

TEST(PartChannel, SendsFailOnceTheReceiverIsGone) {
    auto [sender, receiver] = part_channel<std::size_t>(10);
    { auto gone = std::move(receiver); }
    EXPECT_FALSE(sender.send({0, 0, true}, 0, 1));
    EXPECT_FALSE(sender.send({3, 0, true}, 0, 1));
}

}  // namespace
}  // namespace meltova::ordered_channel
