// The per-read tag building of the BAM rewrite on 150-base reads.
#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bam/base_modification.hpp"

namespace {

using meltova::bam::CytosineContext;

// Repeats the ten-letter pattern until there are at least 150 letters; 150 is a multiple of ten,
// so the loop stops at exactly 150 letters after 15 copies.
std::string read_letters() {
    std::string letters;
    const std::string pattern = "ACGTTCGACC";
    while (letters.size() < 150) letters += pattern;
    return letters;
}

void BM_MmSkips(benchmark::State& state) {
    const std::string letters = read_letters();
    std::vector<std::uint32_t> positions;
    // Takes positions 1, 11, 21, … 141, which is at most 15 of them; Arg(2) gives {1, 11} and
    // Arg(15) gives all of them. Every position that is 1 mod 10 lands on the pattern's second
    // letter, so each one is a C.
    for (std::uint32_t pos = 1; pos < 150 && positions.size() < static_cast<std::size_t>(state.range(0)); pos += 10) {
        positions.push_back(pos);
    }
    for (auto _ : state) {
        auto skips = meltova::bam::calculate_mm_skips(letters, 'C', positions);
        benchmark::DoNotOptimize(skips);
    }
}
BENCHMARK(BM_MmSkips)->Arg(2)->Arg(8)->Arg(15);

void BM_LegacyXm(benchmark::State& state) {
    meltova::bam::ReadMarks marks;
    // Marks the same 15 positions; the first field is true only when pos % 20 == 1 (1, 21, … 141),
    // which is 8 of the 15.
    for (std::uint32_t pos = 1; pos < 150; pos += 10) marks[pos] = {pos % 20 == 1, CytosineContext::CpG};
    for (auto _ : state) {
        auto tags = meltova::bam::XrTags::new_legacy(150, meltova::types::Strand::OT, true, marks);
        benchmark::DoNotOptimize(tags);
    }
}
BENCHMARK(BM_LegacyXm);

}  // namespace

BENCHMARK_MAIN();
