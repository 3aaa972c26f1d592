// Pileups of one 100 kb segment at about 60x paired coverage, with overlapping mates removed or kept; and the
// columns alone, collected into a reused scratch without building pileups, as the
// relevance test of `call` reads them. Reports columns per second and the C++ allocations per column (htslib's own
// allocations are not counted).
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "call/process/pileups/get_pileups.hpp"
#include "hts_fixture.hpp"
#include "sequence/readers.hpp"
#include "support/allocation_counter.hpp"

namespace meltova {
namespace {

// Length of the single contig `chr1`, which is also the length of the segment being piled up.
constexpr std::uint64_t kLength = 100000;

// Owns a temporary directory holding a random reference and its BAM, which live for the whole
// process; `params` points the readers at them.
struct Inputs {
    testing::TempDir dir;
    sequence::ReaderParams params;

    Inputs() {
        // Seed 5 fixes both the reference and the read positions.
        std::mt19937 random(5);
        std::string reference;
        for (std::uint64_t i = 0; i < kLength; ++i) reference.push_back("ACGT"[random() % 4]);
        const std::string fasta = testing::write_fasta(dir, "ref.fa", {{"chr1", reference}});
        std::vector<testing::SamRecord> records;
        // Pairs of 100-base reads over 250-base fragments: read 1 forward, read 2 reverse, overlapping by 0 to 50.
        for (int pair = 0; pair < 30000; ++pair) {
            // Read 1 starts at 1 to 99700, which leaves room for the mate. For example, a start of
            // 1000 puts the mate at 1050 to 1149, so they overlap 50 down to 0 bases.
            const std::uint64_t start = 1 + random() % (kLength - 300);
            const std::uint64_t mate = start + 100 - 50 + random() % 100;
            const std::string name = fmt::format("pair{}", pair);
            // SAM flag 99 marks a paired, properly mapped first read with its mate reversed; flag
            // 147 marks the reverse-strand second read.
            records.push_back(testing::matching_read(name, 99, reference, start, 100));
            records.push_back(testing::matching_read(name, 147, reference, mate, 100));
        }
        const std::string bam = testing::write_alignments(dir, "reads", testing::sam_header({{"chr1", kLength}}),
                                                          std::move(records), testing::Format::Bam, fasta);
        params = sequence::ReaderParams{bam, fasta, std::nullopt};
    }
};

// Built on the first call, so writing the FASTA and BAM is never timed.
const Inputs& inputs() {
    static const Inputs instance;
    return instance;
}

// Each iteration opens the segment anew with `get_pileups` and pulls every pileup. Allocations are
// counted only while pulling; opening the segment is timed but not counted.
void pileups(benchmark::State& state, bool keep_overlapping) {
    // Readers are opened once and reused by every iteration.
    auto readers = inputs().params.readers();
    if (!readers.ok()) return state.SkipWithError(readers.error().one_line().c_str());
    variant_calling::VariantCallingParams params;
    params.keep_overlapping_reads = keep_overlapping;
    // The chunk covers the whole contig.
    const sequence::ChunkRegion chunk{sequence::Region{"chr1", 0, kLength}, kLength, 0, 0};
    std::uint64_t columns = 0;
    std::uint64_t reads = 0;
    std::uint64_t allocated = 0;
    for (auto _ : state) {
        auto segment = process::get_pileups(*readers, chunk, params, {});
        if (!segment.ok()) return state.SkipWithError(segment.error().one_line().c_str());
        const std::uint64_t before = test_support::allocation_count();
        std::uint64_t pulled = 0;
        while (true) {
            auto next = segment->pileups.next();
            // An error ends the pull just as the end of the segment does.
            if (!next.ok() || !*next) break;
            reads += (*next)->reads.size();
            ++pulled;
        }
        allocated += test_support::allocation_count() - before;
        columns += pulled;
    }
    state.counters["columns/s"] = benchmark::Counter(static_cast<double>(columns), benchmark::Counter::kIsRate);
    // Mean reads per pulled column.
    state.counters["depth"] = static_cast<double>(reads) / static_cast<double>(columns);
    state.counters["allocs/column"] = static_cast<double>(allocated) / static_cast<double>(columns);
}

// Same walk as `pileups`, but each column is collected into a scratch that is reused instead of
// building a pileup.
void columns(benchmark::State& state) {
    auto readers = inputs().params.readers();
    if (!readers.ok()) return state.SkipWithError(readers.error().one_line().c_str());
    // Default parameters, including the default choice about overlapping mates.
    const variant_calling::VariantCallingParams params;
    const sequence::ChunkRegion chunk{sequence::Region{"chr1", 0, kLength}, kLength, 0, 0};
    // Declared outside the loop, so its buffers keep their capacity across columns and iterations.
    pileup::PileupScratch scratch;
    std::uint64_t columns = 0;
    std::uint64_t reads = 0;
    std::uint64_t allocated = 0;
    for (auto _ : state) {
        auto segment = process::get_pileups(*readers, chunk, params, {});
        if (!segment.ok()) return state.SkipWithError(segment.error().one_line().c_str());
        const std::uint64_t before = test_support::allocation_count();
        while (true) {
            auto more = segment->pileups.next_column(scratch);
            if (!more.ok() || !*more) break;
            reads += scratch.reads.size();
            ++columns;
        }
        allocated += test_support::allocation_count() - before;
    }
    state.counters["columns/s"] = benchmark::Counter(static_cast<double>(columns), benchmark::Counter::kIsRate);
    state.counters["depth"] = static_cast<double>(reads) / static_cast<double>(columns);
    state.counters["allocs/column"] = static_cast<double>(allocated) / static_cast<double>(columns);
}

BENCHMARK_CAPTURE(pileups, overlaps_removed, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(pileups, keep_overlapping, true)->Unit(benchmark::kMillisecond);
BENCHMARK(columns)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace meltova

BENCHMARK_MAIN();
