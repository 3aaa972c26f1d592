// The per-read rows of one 100 kb segment (CpGs depleted to a fifth) at about 60x paired coverage, as a `per-read`
// worker makes them: the reads walked against the marked reference window, the same with each row formatted into
// the segment's lines, and formatted and compressed as for a BGZF output. Reports reads per second and the C++
// allocations per read (htslib's own allocations are not counted).
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "call_reads/per_read_lines.hpp"
#include "call_reads/process_region.hpp"
#include "hts_fixture.hpp"
#include "sequence/readers.hpp"
#include "support/allocation_counter.hpp"

namespace meltova {
namespace {

constexpr std::uint64_t kLength = 100000;

struct Inputs {
    testing::TempDir dir;
    sequence::ReaderParams params;

    Inputs() {
        std::mt19937 random(5);
        std::string reference;
        for (std::uint64_t i = 0; i < kLength; ++i) reference.push_back("ACGT"[random() % 4]);
        // CpGs depleted to a fifth, as in mammalian genomes.
        for (std::uint64_t i = 0; i + 1 < kLength; ++i) {
            if (reference[i] == 'C' && reference[i + 1] == 'G' && random() % 5 != 0) reference[i + 1] = 'A';
        }
        const std::string fasta = testing::write_fasta(dir, "ref.fa", {{"chr1", reference}});
        std::vector<testing::SamRecord> records;
        // Pairs of 100-base reads over 250-base fragments, every other pair from the bottom strand; half the CpGs
        // read as modified.
        for (int pair = 0; pair < 30000; ++pair) {
            const std::uint64_t start = 1 + random() % (kLength - 300);
            const std::uint64_t mate = start + 150;
            const bool bottom = pair % 2 == 1;
            const std::string name = fmt::format("pair{}", pair);
            for (const auto& [flag, pos] : {std::pair<std::uint16_t, std::uint64_t>{bottom ? 163 : 99, start},
                                            std::pair<std::uint16_t, std::uint64_t>{bottom ? 83 : 147, mate}}) {
                testing::SamRecord record = testing::matching_read(name, flag, reference, pos, 100);
                for (std::size_t i = 0; i + 1 < record.seq.size(); ++i) {
                    if (record.seq[i] == 'C' && record.seq[i + 1] == 'G' && random() % 2 == 0) {
                        (bottom ? record.seq[i + 1] : record.seq[i]) = bottom ? 'A' : 'T';
                    }
                }
                records.push_back(std::move(record));
            }
        }
        const std::string bam = testing::write_alignments(dir, "reads", testing::sam_header({{"chr1", kLength}}),
                                                          std::move(records), testing::Format::Bam, fasta);
        params = sequence::ReaderParams{bam, fasta, std::nullopt};
    }
};

const Inputs& inputs() {
    static const Inputs instance;
    return instance;
}

void rows(benchmark::State& state, bool formatted, bool compressed) {
    auto readers = inputs().params.readers();
    if (!readers.ok()) return state.SkipWithError(readers.error().one_line().c_str());
    call_reads::PerReadParams params;
    params.segments = inputs().params;
    const sequence::ChunkRegion chunk{sequence::Region{"chr1", 0, kLength}, kLength, 0, 0};
    call_reads::RegionReads reads(params);
    std::uint64_t count = 0;
    std::uint64_t bytes = 0;
    std::uint64_t allocated = 0;
    for (auto _ : state) {
        if (Status started = reads.start(*readers, nullptr, chunk); !started.ok()) {
            return state.SkipWithError(started.error().one_line().c_str());
        }
        call_reads::PerReadLines lines;
        lines.start("chr1", compressed ? bgzf::TextPart::Compression::Filler : bgzf::TextPart::Compression::None);
        const std::uint64_t before = test_support::allocation_count();
        while (true) {
            auto row = reads.next();
            if (!row.ok() || *row == nullptr) break;
            if (formatted && !lines.append(**row).ok()) return state.SkipWithError("a block was not compressed");
            ++count;
        }
        if (!lines.finish().ok()) return state.SkipWithError("a block was not compressed");
        allocated += test_support::allocation_count() - before;
        bytes += lines.held_bytes();
    }
    state.counters["reads/s"] = benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsRate);
    state.counters["allocs/read"] = static_cast<double>(allocated) / static_cast<double>(count);
    state.counters["bytes/read"] = static_cast<double>(bytes) / static_cast<double>(count);
}

BENCHMARK_CAPTURE(rows, walked, false, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(rows, formatted, true, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(rows, compressed, true, true)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace meltova

BENCHMARK_MAIN();
