// Throughput of the record stream: writing records through the LZ4 frame, reading them back, and the JSON lines of
// `view`. Records are random but fixed by seed.
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "io/mpk/message_pack_reader.hpp"
#include "io/mpk/message_pack_writer.hpp"
#include "io/mpk/mpk_entry_json.hpp"
#include "stream_support.hpp"

namespace {

using namespace meltova;

// 20000 random records from seed 42, built once on the first call and shared by all three
// benchmarks.
const std::vector<metrics::PileupMetrics>& records() {
    static const std::vector<metrics::PileupMetrics> all = [] {
        std::mt19937_64 rng(42);
        std::vector<metrics::PileupMetrics> out;
        for (int i = 0; i < 20000; ++i) out.push_back(stream_test::random_record(rng));
        return out;
    }();
    return all;
}

// Counts entries until the stream ends or fails. `.value()` on the opened file assumes the file
// exists.
std::int64_t count_entries(const std::string& path) {
    auto stream = record_stream::MessagePackReader::open(path).value().read();
    std::int64_t entries = 0;
    while (true) {
        auto item = stream->entries.next();
        if (!item.ok() || !*item) break;
        ++entries;
    }
    return entries;
}

// Writes metadata and then every record to `path`, replacing the previous file on each call.
// Errors from individual adds are ignored, but a failed finish aborts.
void write_all(const std::string& path) {
    auto writer = record_stream::MessagePackWriter::create(path).value();
    (void)writer.add_metadata(stream_test::sample_vcf_header());
    for (const auto& record : records()) (void)writer.add(record);
    if (!writer.finish().ok()) std::abort();
}

void BM_WriteStream(benchmark::State& state) {
    stream_test::TempDir dir;
    const std::string path = dir.file("bench.mpk.lz4").string();
    // Builds the records before the timed loop, so generating them is not timed.
    records();
    for (auto _ : state) write_all(path);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(records().size()));
    // The size of the file left by the last write.
    state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(path));
}
BENCHMARK(BM_WriteStream)->Unit(benchmark::kMillisecond);

void BM_ReadStream(benchmark::State& state) {
    stream_test::TempDir dir;
    const std::string path = dir.file("bench.mpk.lz4").string();
    // The file is written once, outside the timed loop; only reading is timed.
    write_all(path);
    for (auto _ : state) benchmark::DoNotOptimize(count_entries(path));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(records().size()));
}
BENCHMARK(BM_ReadStream)->Unit(benchmark::kMillisecond);

void BM_JsonLines(benchmark::State& state) {
    std::size_t bytes = 0;
    records();
    for (auto _ : state) {
        for (const auto& record : records()) {
            // Bytes are summed over all iterations, so the bytes-processed rate is the JSON output
            // per second.
            bytes += record_stream::to_json_line(record_stream::MpkEntry::borrowed(record)).size();
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(records().size()));
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_JsonLines)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
