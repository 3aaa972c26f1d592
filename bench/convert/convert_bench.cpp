// Whole conversions of a record stream of 200,000 positions and of the VCF files made from it: positions per second.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "convert/convert.hpp"
#include "io/vcf_writer/vcf_params.hpp"
#include "records_fixture.hpp"
#include "utils/log_config.hpp"

namespace meltova::convert {
namespace {

using namespace meltova::vcf_records_testing;

// The positions are three bases apart, so the stream spans 600,000 bases of chr1.
constexpr std::uint64_t kPositions = 200'000;
const std::filesystem::path kDir = std::filesystem::temp_directory_path() / "meltova-convert-bench";

// Covered CpGs with a methylation call, one every three bases.
std::string make_stream() {
    // Builds the shared directory once; the inputs, the converted files and the outputs all go
    // here and main removes it at exit.
    std::filesystem::create_directories(kDir);
    const std::string path = (kDir / "calls.mpk.lz4").string();
    vcf_writer::VcfParams params;
    params.vcf = path;
    // One segment covers the whole 600,000-base span, so every position written below falls inside
    // it.
    const sequence::ChunkRegion segments[] = {{{"chr1", 0, kPositions * 3}, kPositions * 3, 0, 0}};
    const std::vector<std::string> metadata = {"meltovaVersion=bench"};
    auto writer = params.writer(segments, metadata);
    // One record is filled once and reused for every position; only its pos changes inside the
    // loop.
    PileupMetrics record = position();
    record.pileup.region = segments[0];
    record.pos_metrics.extended.methylated = metrics::Methylated::OriginalCpG{Probability::new_panicky(0.75)};
    record.pos_metrics.extended.methylation_strand_info = {2, 6, 8, 0};
    for (std::uint64_t i = 0; i < kPositions; ++i) {
        // Positions run 0, 3, 6, … 599,997, which is the last one still under the segment's end.
        record.pileup.pos = i * 3;
        // Any failed add, and likewise a failed close, makes the function return an empty path
        // instead of the file.
        if (!(*writer)->mpk()->add(record).ok()) return {};
    }
    if (!(*writer)->close().ok()) return {};
    return path;
}

const std::string& stream() {
    // The function-local static makes the stream get written once, on first use, and then shared
    // by every benchmark.
    static const std::string path = make_stream();
    return path;
}

// The stream converted once to `name`, as the input of the VCF conversions.
const std::string& converted(const char* name) {
    // try_emplace adds a name only on its first request, so each input file is converted just
    // once; the status of that conversion is discarded.
    static std::map<std::string, std::string> paths;
    auto [it, added] = paths.try_emplace(name, (kDir / name).string());
    if (added) {
        ConvertParams params;
        params.input = stream();
        params.output = it->second;
        static_cast<void>(convert(params));
    }
    return it->second;
}

void run(benchmark::State& state, const std::string& input, const char* output) {
    ConvertParams params;
    params.input = input;
    params.output = (kDir / output).string();
    // Four threads are used, which is why the benchmarks below are timed by wall clock
    // (UseRealTime).
    params.total_threads = 4;
    for (auto _ : state) {
        const Status outcome = convert(params);
        if (!outcome.ok()) state.SkipWithError(outcome.error().one_line().c_str());
    }
    // Each iteration counts all 200,000 positions, whether the input is the stream or a file
    // converted from it.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kPositions));
}

void BM_StreamToBcf(benchmark::State& state) { run(state, stream(), "out.bcf"); }
void BM_StreamToVcfGz(benchmark::State& state) { run(state, stream(), "out.vcf.gz"); }
void BM_StreamToBedGz(benchmark::State& state) { run(state, stream(), "out.bed.gz"); }
// converted() runs while the arguments are evaluated, before run starts its timed loop, so the
// one-off conversion is not timed.
void BM_BcfToBed(benchmark::State& state) { run(state, converted("in.bcf"), "out.bed"); }
void BM_VcfToBcf(benchmark::State& state) { run(state, converted("in.vcf"), "out.bcf"); }

BENCHMARK(BM_StreamToBcf)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StreamToVcfGz)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StreamToBedGz)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BcfToBed)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VcfToBcf)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace meltova::convert

int main(int argc, char** argv) {
    // Turns logging off before any benchmark runs, so log output is kept out of the measured
    // conversions.
    meltova::log::reconfigure(meltova::log::LogConfig{meltova::log::Filter::from_base("off"), false, false});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Runs after every benchmark has finished and deletes the stream, the converted inputs and all
    // outputs.
    std::filesystem::remove_all(meltova::convert::kDir);
    return 0;
}
