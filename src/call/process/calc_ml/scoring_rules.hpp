#pragma once

#include <cstddef>
#include <vector>

#include "metrics/pileup_metrics.hpp"

// The rules that the CPU and GPU scoring paths share.
namespace meltova::process::calc_ml {

// Whether the alleles of a position are scored: depth at least 2 and an RMS mapping quality above 5.0.
bool qualifies(const metrics::PileupMetrics& record) noexcept;

// The record before `index` when it is the position just before on the same contig, else null.
const metrics::PileupMetrics* previous_neighbour(const std::vector<metrics::PileupMetrics>& records,
                                                 std::size_t index) noexcept;
// The record after `index` when it is the position just after on the same contig, else null.
const metrics::PileupMetrics* next_neighbour(const std::vector<metrics::PileupMetrics>& records,
                                             std::size_t index) noexcept;

// Appends "pre_ml" to the filters of every allele of the record.
void mark_not_scored(metrics::PileupMetrics& record);
// Stores a calibrated score and appends "low_ml_score" unless it reaches the threshold.
void set_score(metrics::Alt& alt, double score, double threshold);

}  // namespace meltova::process::calc_ml
