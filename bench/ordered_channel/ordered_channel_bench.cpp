// The ordered channel with 1 to 16 producers sending segment-sized values to one receiver: items per second. The part
// channel with 1 to 16 senders whose groups' parts mostly wait for room behind a bound of four parts, as the workers
// of the BAM rewrite wait for its writer: parts per second and the process's CPU time per part.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include "ordered_channel/part_channel.hpp"
#include "ordered_channel/receiver.hpp"

namespace meltova::ordered_channel {
namespace {

// Total items per iteration, shared by all producers, so the work stays fixed as the thread count
// grows.
constexpr std::size_t kItems = 100'000;
// Each value holds 64 `uint64_t`, which is 512 bytes, copied through the channel.
constexpr std::size_t kValueLength = 64;

// Each iteration builds a fresh channel with a capacity of 10 per producer. Producers claim
// indices from a shared atomic counter, so each index 0 to 99999 is sent exactly once, by
// whichever thread claims it.
void BM_OrderedChannel(benchmark::State& state) {
    const auto threads = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        auto [sender, receiver] = channel<std::vector<std::uint64_t>>(10 * threads);
        std::atomic<std::size_t> next{0};
        std::vector<std::thread> producers;
        for (std::size_t t = 0; t < threads; ++t) {
            // Every producer owns a copy of the sender. The receiver sees the end only when all
            // copies are gone.
            producers.emplace_back([own = sender, &next]() mutable {
                for (std::size_t index = next++; index < kItems; index = next++) {
                    // A failed send means the receiver is gone, so the producer stops.
                    if (!own.send({index, std::vector<std::uint64_t>(kValueLength, index)})) return;
                }
            });
        }
        { auto gone = std::move(sender); }
        std::uint64_t sum = 0;
        while (auto value = receiver.recv()) sum += value->front();
        // Joined only after the receiver has drained the channel, because producers can block on a
        // full channel until it is read.
        for (std::thread& producer : producers) producer.join();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kItems));
}
BENCHMARK(BM_OrderedChannel)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(16)->UseRealTime()->Unit(benchmark::kMillisecond);

// User plus system CPU time of the whole process across all threads, in seconds.
double process_cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// 400 groups x 50 parts = 20000 parts per iteration.
constexpr std::size_t kGroups = 400;
constexpr std::size_t kPartsPerGroup = 50;

void BM_PartChannelTightBound(benchmark::State& state) {
    const auto threads = static_cast<std::size_t>(state.range(0));
    const double cpu_before = process_cpu_seconds();
    for (auto _ : state) {
        // A bound of four parts, so most sends wait for room.
        auto [sender, receiver] = part_channel<std::size_t>(4);
        std::atomic<std::size_t> next{0};
        std::vector<std::thread> senders;
        for (std::size_t t = 0; t < threads; ++t) {
            senders.emplace_back([own = sender, &next]() mutable {
                // Each sender claims a whole group and sends its 50 parts in order.
                for (std::size_t group = next++; group < kGroups; group = next++) {
                    for (std::size_t part = 0; part < kPartsPerGroup; ++part) {
                        // The flag in the first argument is true only on part 49, the group's last
                        // part. A failed send stops the sender.
                        if (!own.send({group, part, part + 1 == kPartsPerGroup}, part, 1)) return;
                    }
                }
            });
        }
        { auto gone = std::move(sender); }
        std::size_t sum = 0;
        while (auto part = receiver.recv()) sum += part->value;
        for (std::thread& thread : senders) thread.join();
        benchmark::DoNotOptimize(sum);
    }
    const auto parts = static_cast<double>(state.iterations() * kGroups * kPartsPerGroup);
    state.SetItemsProcessed(static_cast<std::int64_t>(parts));
    // The CPU time covers every iteration, including thread creation and joins, divided by all
    // parts sent.
    state.counters["cpu_us_per_part"] = (process_cpu_seconds() - cpu_before) * 1e6 / parts;
}
BENCHMARK(BM_PartChannelTightBound)->Arg(1)->Arg(4)->Arg(16)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace meltova::ordered_channel

BENCHMARK_MAIN();
