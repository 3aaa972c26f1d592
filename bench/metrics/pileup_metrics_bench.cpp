// The per-position metrics path on in-memory pileups of 60 reads (a 2 % error rate, a CpG every 20 bases, a C>T
// variant at every fifth CpG): the record with its entropy, then strand counts, genotype and methylation call.
// Reports positions per second and the C++ allocations per position.
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "call/process/pileup_metrics/pileup_metrics_stream.hpp"
#include "call/variant_calling/error_model.hpp"
#include "metrics/methylation/methylation_call.hpp"
#include "metrics/methylation/methylation_evidence.hpp"
#include "support/allocation_counter.hpp"

namespace meltova {
namespace {

using types::Base;

// Ten thousand positions, each with a pileup 60 reads deep.
constexpr std::uint32_t kPositions = 10000;
constexpr int kDepth = 60;

// Holds the segment and one prebuilt pileup per position, so the timed loop only runs the metrics
// steps.
struct Inputs {
    sequence::Segment segment;
    std::vector<pileup::Pileup> pileups;

    Inputs() {
        std::mt19937 random(9);
        std::string bases;
        for (std::uint32_t i = 0; i < kPositions; ++i) bases.push_back("ACGT"[random() % 4]);
        // Writes CG at 10, 30, 50, … 9990 over the random bases, so every CpG starts at a position
        // that is 10 mod 20.
        for (std::uint32_t i = 10; i + 1 < kPositions; i += 20) bases.replace(i, 2, "CG");
        segment = sequence::Segment::from_chunk(
            sequence::ChunkRegion{sequence::Region{"chr1", 0, kPositions}, kPositions, 0, 0},
            std::vector<std::uint8_t>(bases.begin(), bases.end()));
        for (std::uint32_t pos = 0; pos < kPositions; ++pos) {
            auto context = segment.context(pos);
            pileup::Pileup p;
            p.region = segment.chunk();
            p.pos = pos;
            p.context = *context;
            p.reference_base = context->me;
            std::vector<pileup::SimpleRead> reads(kDepth);
            for (int r = 0; r < kDepth; ++r) {
                pileup::SimpleRead& read = reads[r];
                // Reads alternate strands, giving 30 OT and 30 OB reads per position.
                read.strand = r % 2 == 0 ? types::Strand::OT : types::Strand::OB;
                // About one read in 50 draws a random base, which can still match the reference.
                read.base = random() % 50 == 0 ? types::base_from_char("ACGT"[random() % 4]) : p.reference_base;
                // At C positions about three quarters of the OT reads become T; OB reads are not
                // changed by this step.
                if (p.reference_base == Base::C && read.strand == types::Strand::OT && random() % 4 != 0) {
                    read.base = Base::T;  // methylated
                }
                // Positions 10, 110, 210, … are the CpGs at every fifth one; r % 4 < 2 picks reads
                // 0, 1, 4, 5, …, which is 30 of the 60 reads on both strands.
                if (pos % 100 == 10 && r % 4 < 2) read.base = Base::T;  // heterozygous C>T
                // Base qualities range from 20 to 39.
                read.qual = static_cast<std::uint8_t>(20 + random() % 20);
                read.mapq = 60;
                read.position = {static_cast<std::uint32_t>(random() % 100), 100};
                read.matching_bases = 100;
            }
            p.reads = pileup::SimpleReads(std::move(reads));
            pileups.push_back(std::move(p));
        }
    }
};

const Inputs& inputs() {
    static const Inputs instance;
    return instance;
}

void BM_MetricsPerPosition(benchmark::State& state) {
    const Inputs& in = inputs();
    // The error model is built once, outside the timed loop.
    const auto error_model = variant_calling::ErrorModel::instrument(variant_calling::ErrorModel::Kind::Novaseq6000);
    std::uint64_t positions = 0;
    // Counted once for all iterations; it is divided by the total number of positions at the end.
    const std::uint64_t before = test_support::allocation_count();
    for (auto _ : state) {
        // A new stage in each iteration walks the segment from its start again.
        process::PileupMetricsStage stage(in.segment);
        for (const pileup::Pileup& p : in.pileups) {
            auto record = stage.step(p);
            metrics::PileupMetrics& m = *record;
            // Strand information is computed before the call, from the pileup alone, and
            // recomputed further down once the methylation call is known.
            m.pos_metrics.extended.methylation_strand_info = methylation::from_pileup(m);
            for (metrics::Alt& alt : m.alts) {
                // Alts above 20 % frequency are marked as real before the genotype is estimated;
                // the heterozygous C>T, at 30 of 60 reads (0.5), qualifies.
                if (alt.metrics.allele_frequency.value() > 0.2) alt.call = metrics::AltCall::RealVariant{};
            }
            m.pos_metrics.extended.genotype = m.estimate_genotype(std::nullopt, error_model);
            auto methylated = methylation::call(m);
            // When the call returns no value, the position is set to Unknown.
            m.pos_metrics.extended.methylated = methylated->value_or(metrics::Methylated::Unknown{});
            m.pos_metrics.extended.methylation_strand_info = methylation::from_pileup_with_methylation(m);
            benchmark::DoNotOptimize(m);
            ++positions;
        }
    }
    // Counts positions over every iteration, so the rate is positions per second.
    state.SetItemsProcessed(static_cast<std::int64_t>(positions));
    state.counters["allocs_per_position"] =
        static_cast<double>(test_support::allocation_count() - before) / static_cast<double>(positions);
}
BENCHMARK(BM_MetricsPerPosition)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace meltova

BENCHMARK_MAIN();
