// Writing the program's records through VcfFile: records per second for each output form and field configuration.
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "meltova-vcf/vcf_builder.hpp"
#include "record_fixture.hpp"

namespace meltova::vcf_record {
namespace {

using vcf::VcfBuilder;

const std::vector<sequence::Contig> kContigs = {{"chr1", 250'000'000}};
const std::vector<sequence::ShortString> kSamples = {"sample"};

// state.range(0): 0 plain VCF, 1 BGZF VCF, 2 BCF; state.range(1): 0 default fields, 1 all fields;
// state.range(2): writer threads.
void BM_AddRecords(benchmark::State& state) {
    // Only form 2 writes BCF; forms 0 and 1 both write VCF under the .vcf.gz name and differ only
    // in the builder's third argument, which is true just for form 0.
    const bool bcf = state.range(0) == 2;
    const std::string path =
        (std::filesystem::temp_directory_path() / ("meltova-vcf-bench" + std::string(bcf ? ".bcf" : ".vcf.gz")))
            .string();
    // One record is reused for every add; only its position changes between calls.
    Record record = testing::sample_record();
    constexpr std::uint32_t kRecords = 100'000;
    for (auto _ : state) {
        // Each iteration builds and closes a new file, so header writing and closing are timed
        // along with the records.
        VcfBuilder builder(path, bcf ? VcfBuilder::Format::Bcf : VcfBuilder::Format::Vcf, state.range(0) == 0,
                           static_cast<std::size_t>(state.range(2)));
        auto file = std::move(builder).build<Record>(kContigs, kSamples);
        if (!file.ok()) {
            state.SkipWithError(file.error().one_line().c_str());
            return;
        }
        file->set_config(state.range(1) == 1 ? FieldConfig::all_fields() : FieldConfig());
        for (std::uint32_t i = 0; i < kRecords; ++i) {
            // Positions step by 7, ascending from 0 to 699,993 for 100,000 records, well inside
            // chr1's 250,000,000.
            record.fixed.pos = i * 7;
            if (!file->add(record).ok()) {
                state.SkipWithError("add failed");
                return;
            }
        }
        if (!file->close().ok()) state.SkipWithError("close failed");
    }
    // Items per second is then records per second: 3 iterations count as 300,000 records.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kRecords);
    // Every iteration rewrote the same path, so one removal after the loop clears it.
    std::filesystem::remove(path);
}
// Six single-thread runs (3 forms × 2 field sets) plus BGZF and BCF with all fields on 4 writer
// threads; wall-clock time so work on those threads counts.
BENCHMARK(BM_AddRecords)
    ->ArgNames({"form", "all_fields", "threads"})
    ->ArgsProduct({{0, 1, 2}, {0, 1}, {1}})
    ->Args({1, 1, 4})
    ->Args({2, 1, 4})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace meltova::vcf_record

BENCHMARK_MAIN();
