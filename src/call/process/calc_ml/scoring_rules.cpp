/*
 * Implements the rules shared by both scoring paths. They decide which records qualify for a score
 * and which vector neighbours count as adjacent positions. They also set how an allele is marked
 * as unscored, or scored against the threshold.
 */
#include "call/process/calc_ml/scoring_rules.hpp"

#include <cstdint>
#include <limits>

#include "call/process/calc_ml/calc_ml.hpp"

namespace meltova::process::calc_ml {

namespace {

constexpr double kMinMapq = 5.0;
constexpr std::uint32_t kMinDepth = 2;

// True when `neighbour` lies on the contig of `record`, exactly one position before it (or after it).
bool adjacent(const metrics::PileupMetrics& neighbour, const metrics::PileupMetrics& record, bool before) noexcept {
    if (neighbour.pileup.region.region.contig != record.pileup.region.region.contig) return false;
    const std::uint32_t pos = record.pileup.pos;
    // The `pos > 0` check keeps the unsigned `pos - 1` from wrapping, so position 0 has no
    // previous neighbour.
    if (before) return pos > 0 && neighbour.pileup.pos == pos - 1;
    // The check against the maximum keeps `pos + 1` from wrapping to 0.
    return pos < std::numeric_limits<std::uint32_t>::max() && neighbour.pileup.pos == pos + 1;
}

}  // namespace

bool qualifies(const metrics::PileupMetrics& record) noexcept {
    // A NaN mapq makes the comparison false, so the record does not qualify. Both bounds also
    // exclude edge values: depth 1 fails, and depth 2 with mapq exactly 5.0 fails because the mapq
    // bound is strict.
    return record.pos_metrics.depth >= kMinDepth && record.pos_metrics.mapq.value > kMinMapq;
}

const metrics::PileupMetrics* previous_neighbour(const std::vector<metrics::PileupMetrics>& records,
                                                 std::size_t index) noexcept {
    if (index == 0) return nullptr;
    const metrics::PileupMetrics& previous = records[index - 1];
    return adjacent(previous, records[index], true) ? &previous : nullptr;
}

const metrics::PileupMetrics* next_neighbour(const std::vector<metrics::PileupMetrics>& records,
                                             std::size_t index) noexcept {
    // The check also covers the last record, which has no next neighbour.
    if (index + 1 >= records.size()) return nullptr;
    const metrics::PileupMetrics& next = records[index + 1];
    return adjacent(next, records[index], false) ? &next : nullptr;
}

void mark_not_scored(metrics::PileupMetrics& record) {
    // Every alt of the record gets "pre_ml"; a record with no alts is left unchanged.
    for (metrics::Alt& alt : record.alts) alt.filters.filters.filters.emplace_back(kPreMlFilter);
}

void set_score(metrics::Alt& alt, double score, double threshold) {
    alt.filters.ml = score;
    // The negated form also gives a NaN score "low_ml_score". A score equal to the threshold
    // passes, for example 0.5 against 0.5.
    if (!(score >= threshold)) alt.filters.filters.filters.emplace_back(kLowMlScoreFilter);
}

}  // namespace meltova::process::calc_ml
