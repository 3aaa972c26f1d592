// The ordered channel with 1 to 16 producers sending segment-sized values to one receiver: items per second.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "ordered_channel/receiver.hpp"

namespace meltova::ordered_channel {
namespace {

constexpr std::size_t kItems = 100'000;
constexpr std::size_t kValueLength = 64;

void BM_OrderedChannel(benchmark::State& state) {
    const auto threads = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        auto [sender, receiver] = channel<std::vector<std::uint64_t>>(10 * threads);
        std::atomic<std::size_t> next{0};
        std::vector<std::thread> producers;
        for (std::size_t t = 0; t < threads; ++t) {
            producers.emplace_back([own = sender, &next]() mutable {
                for (std::size_t index = next++; index < kItems; index = next++) {
                    if (!own.send({index, std::vector<std::uint64_t>(kValueLength, index)})) return;
                }
            });
        }
        { auto gone = std::move(sender); }
        std::uint64_t sum = 0;
        while (auto value = receiver.recv()) sum += value->front();
        for (std::thread& producer : producers) producer.join();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kItems));
}
BENCHMARK(BM_OrderedChannel)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(16)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace meltova::ordered_channel

BENCHMARK_MAIN();
