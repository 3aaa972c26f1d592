#pragma once

#include <span>

#include "metrics/ml/features/shared.hpp"
#include "metrics/pileup_metrics.hpp"
#include "utils/result.hpp"

namespace meltova::ml {

// Columns of the de novo CpG row.
inline constexpr std::size_t kDenovoFeatureCount = 56;

// Fills the 56 columns of the de novo CpG row of an allele that creates a CpG: the partner values from the
// neighbour that completes it (`next` for a new C, `prev` for a new G), the common block, the evidence difference,
// and the ratio R of the new allele's conversion share to the partner's. Fails with "denovo_cpg called on
// non-denovo candidate", "denovo CpG alt base must be C or G", or, when the neighbour shows the partner allele at
// the wrong reference base, "De-novo CpG not followed by G" / "De-novo CpG not preceded by C" under "Failed to
// calculate adjacent features for de-novo CpG"; `row` then holds no usable values.
//
//   ref  T G        a new C before a reference G: its partner is the A allele at the G
//   alt  C A
Status denovo_cpg(const Candidate& candidate, const metrics::PileupMetrics* prev, const metrics::PileupMetrics* next,
                  std::span<double> row);

}  // namespace meltova::ml
