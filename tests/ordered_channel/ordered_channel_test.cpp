/*
 * Tests a channel whose receiver hands values over in the order of the indices they were sent
 * with, whatever order they arrive in. Early arrivals are held by the receiver until their turn.
 * Once every sender is gone, the receiver skips missing indices. The tests also cover blocking on
 * capacity and on the optional weight bound, copied senders that keep the channel open, and a send
 * that fails once the receiver is gone. Where threads are involved, the receiver drains before the
 * producers are joined, because a producer can stay blocked on a full channel until values are
 * taken.
 */
#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ordered_channel/receiver.hpp"

namespace meltova::ordered_channel {
namespace {

// Everything `recv` hands over until it returns nothing.
template <class T>
std::vector<T> drain(Receiver<T>& receiver) {
    // Stops at the first empty optional, which the other tests reach only after every sender is
    // gone, so the result is the whole remaining stream.
    std::vector<T> out;
    while (std::optional<T> value = receiver.recv()) out.push_back(std::move(*value));
    return out;
}

struct ArrivalCase {
    const char* name;
    // A repeated index is allowed and is not merged with the earlier value.
    std::vector<std::size_t> sent;      // indices in sending order, each value equal to its index
    std::vector<std::size_t> received;  // values in receiving order after the senders are gone
};

class ArrivalOrder : public testing::TestWithParam<ArrivalCase> {};

TEST_P(ArrivalOrder, HandsOverValuesInIndexOrderThenSkipsGapsAfterDisconnection) {
    // A capacity of 16 exceeds every case's length, so no send here blocks.
    auto [sender, receiver] = channel<std::size_t>(16);
    for (const std::size_t index : GetParam().sent) ASSERT_TRUE(sender.send({index, index}));
    { auto gone = std::move(sender); }
    EXPECT_EQ(drain(receiver), GetParam().received);
    // A receiver that has reported the end keeps reporting it.
    EXPECT_EQ(receiver.recv(), std::nullopt);
}

// In "RepeatAfterHeldOnes", 1 is held until 0 comes, and the second 0 follows them: the repeat is
// below the next index, so it is handed over at once rather than dropped.
INSTANTIATE_TEST_SUITE_P(OrderedChannel, ArrivalOrder,
                         testing::Values(ArrivalCase{"Reversed", {2, 0, 1}, {0, 1, 2}},
                                         ArrivalCase{"InOrder", {0, 1, 2, 3}, {0, 1, 2, 3}},
                                         ArrivalCase{"MissingOne", {0, 2, 3}, {0, 2, 3}},
                                         ArrivalCase{"MissingZero", {3, 1}, {1, 3}}, ArrivalCase{"Nothing", {}, {}},
                                         ArrivalCase{"RepeatComesAtOnce", {0, 1, 0, 2}, {0, 1, 0, 2}},
                                         ArrivalCase{"RepeatAfterHeldOnes", {1, 0, 0}, {0, 1, 0}}),
                         [](const testing::TestParamInfo<ArrivalCase>& info) { return info.param.name; });

TEST(OrderedChannel, WaitsForTheMissingIndexThenTakesHeldValuesWithoutTouchingTheChannel) {
    auto [sender, receiver] = channel<std::size_t>(4);
    std::optional<std::size_t> first;
    // This recv blocks until index 0 arrives; the earlier index 1 must be held rather than handed
    // over.
    std::thread reader([&] { first = receiver.recv(); });
    ASSERT_TRUE(sender.send({1, 1}));
    ASSERT_TRUE(sender.send({0, 0}));
    reader.join();
    EXPECT_EQ(first, 0u);
    // The sender is still alive: a recv that read the channel would block here.
    EXPECT_EQ(receiver.recv(), 1u);
    // After handing over 0 and 1, the next expected index is 2.
    EXPECT_EQ(receiver.next_index(), 2u);
}

TEST(OrderedChannel, FillsGapsThatArriveLater) {
    auto [sender, receiver] = channel<std::size_t>(4);
    // Values are ten times the index, so each result shows which send it came from.
    for (const std::size_t index : {0, 2, 3}) ASSERT_TRUE(sender.send({index, index * 10}));
    EXPECT_EQ(receiver.recv(), 0u);
    ASSERT_TRUE(sender.send({1, 10}));
    EXPECT_EQ(receiver.recv(), 10u);
    EXPECT_EQ(receiver.recv(), 20u);
    EXPECT_EQ(receiver.recv(), 30u);
    ASSERT_TRUE(sender.send({4, 40}));
    { auto gone = std::move(sender); }
    // Index 4 is the next in turn, so it comes out, and nothing else remains.
    EXPECT_EQ(drain(receiver), std::vector<std::size_t>{40});
}

TEST(OrderedChannel, HoldsMoreEarlyArrivalsThanTheChannelCapacity) {
    constexpr std::size_t kItems = 50;
    // Capacity 1 with sends in reverse order: unless the receiver holds the 49 early values
    // itself, the producer blocks forever. The move-only type shows that values are moved through.
    auto [sender, receiver] = channel<std::unique_ptr<std::size_t>>(1);
    std::thread producer([&sender = sender] {
        for (std::size_t index = kItems; index-- > 0;) {
            if (!sender.send({index, std::make_unique<std::size_t>(index)})) return;
        }
        // Destroys this thread's sender from inside the producer, so the receiver ends after the
        // last value.
        auto gone = std::move(sender);
    });
    std::vector<std::size_t> received;
    while (auto value = receiver.recv()) received.push_back(**value);
    producer.join();
    ASSERT_EQ(received.size(), kItems);
    for (std::size_t i = 0; i < kItems; ++i) EXPECT_EQ(received[i], i);
}

TEST(OrderedChannel, SendFailsOnceTheReceiverIsGoneEvenWhileWaitingForSpace) {
    auto [sender, receiver] = channel<int>(1);
    ASSERT_TRUE(sender.send({5, 5}));
    // Starts as true, so a false after the join can only come from the blocked send's own result.
    std::atomic<bool> second_sent{true};
    // The channel already holds 5 at capacity 1, so this send waits for space until the receiver
    // is destroyed.
    std::thread blocked([&sender = sender, &second_sent] { second_sent = sender.send({6, 6}); });
    { auto gone = std::move(receiver); }
    blocked.join();
    EXPECT_FALSE(second_sent);
    // A later send also fails at once, without waiting.
    EXPECT_FALSE(sender.send({7, 7}));
}

TEST(OrderedChannel, CopiedSendersKeepTheChannelOpenUntilTheLastIsGone) {
    auto [sender, receiver] = channel<int>(4);
    auto copy = sender;
    ASSERT_TRUE(sender.send({0, 0}));
    { auto gone = std::move(sender); }
    EXPECT_EQ(receiver.recv(), 0);
    ASSERT_TRUE(copy.send({1, 1}));
    { auto gone = std::move(copy); }
    EXPECT_EQ(receiver.recv(), 1);
    EXPECT_EQ(receiver.recv(), std::nullopt);
}

// One value held back (a slow segment) while producers send those after it: the values waiting for it never weigh
// more than the channel's bound, and once it comes every value is handed over in order.
TEST(OrderedChannel, LetsValuesAheadOfAHeldBackOneRunAheadOnlyAsFarAsTheWeightBound) {
    // Each send weighs 1, so at most kBound values may wait behind the held-back index 0.
    constexpr std::size_t kBound = 10;
    constexpr std::size_t kAhead = 40;
    auto [sender, receiver] = channel<std::size_t>(4, kBound);
    std::atomic<std::size_t> waiting{0};
    std::atomic<std::size_t> most_waiting{0};
    // Producers take indices from 1, so index 0 is sent only by the main thread, after the check.
    std::atomic<std::size_t> next{1};
    std::vector<std::thread> producers;
    for (int t = 0; t < 3; ++t) {
        producers.emplace_back([own = sender, &next, &waiting, &most_waiting]() mutable {
            for (std::size_t index = next++; index <= kAhead; index = next++) {
                if (!own.send({index, index}, 1)) return;
                // Counted after the send returns, so the count may lag the channel's real contents
                // but never exceeds them.
                const std::size_t now = ++waiting;
                std::size_t most = most_waiting;
                // Raises most_waiting to the largest count seen; a failed exchange reloads `most`
                // and retries.
                while (now > most && !most_waiting.compare_exchange_weak(most, now)) {
                }
            }
        });
    }
    std::vector<std::size_t> received;
    std::thread reader([&receiver = receiver, &received, &waiting] {
        while (std::optional<std::size_t> value = receiver.recv()) {
            received.push_back(*value);
            // Index 0 was never counted in `waiting`.
            if (*value > 0) --waiting;
        }
    });
    while (waiting < kBound) std::this_thread::yield();
    // Time for a channel without the bound to take more (it does, and the check below sees it).
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(most_waiting.load(), kBound);
    ASSERT_TRUE(sender.send({0, 0}, 1));
    { auto gone = std::move(sender); }
    for (std::thread& producer : producers) producer.join();
    reader.join();
    std::vector<std::size_t> expected(kAhead + 1);
    for (std::size_t i = 0; i <= kAhead; ++i) expected[i] = i;
    EXPECT_EQ(received, expected);
}

// Producers take indices from a shared counter, as the worker pool hands out segments, each with its own sender.
std::vector<std::vector<std::size_t>> run_producers(std::size_t threads, std::size_t items) {
    // Each producer owns a copy of the sender, and the original is dropped before the drain, so
    // the drain ends when the last producer finishes.
    auto [sender, receiver] = channel<std::vector<std::size_t>>(10 * threads);
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> producers;
    for (std::size_t t = 0; t < threads; ++t) {
        producers.emplace_back([own = sender, &next, items]() mutable {
            for (std::size_t index = next++; index < items; index = next++) {
                // Holds index % 7 copies of the index: index 9 gives {9, 9}, and index 7 gives an
                // empty vector.
                std::vector<std::size_t> value(index % 7, index);
                if (!own.send({index, std::move(value)})) return;
            }
        });
    }
    { auto gone = std::move(sender); }
    std::vector<std::vector<std::size_t>> out = drain(receiver);
    for (std::thread& producer : producers) producer.join();
    return out;
}

TEST(OrderedChannel, ManyProducersGiveTheSameOutputForAnyThreadCount) {
    constexpr std::size_t kItems = 3000;
    const std::vector<std::vector<std::size_t>> single = run_producers(1, kItems);
    ASSERT_EQ(single.size(), kItems);
    for (std::size_t i = 0; i < kItems; ++i) ASSERT_EQ(single[i], std::vector<std::size_t>(i % 7, i));
    // Any thread count must give exactly the single-thread stream.
    for (const std::size_t threads : {2, 3, 8, 16}) EXPECT_EQ(run_producers(threads, kItems), single) << threads;
}

}  // namespace
}  // namespace meltova::ordered_channel
