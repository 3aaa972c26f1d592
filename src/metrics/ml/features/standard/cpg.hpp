#pragma once

#include <span>

#include "metrics/ml/features/shared.hpp"
#include "metrics/pileup_metrics.hpp"
#include "utils/result.hpp"

namespace meltova::ml {

// Columns of the CpG row.
inline constexpr std::size_t kCpgFeatureCount = 55;

// Fills the 55 columns of the CpG row of a C->T (or G->A) candidate at the C (or G) of a reference CpG: the partner
// values from the G after it in `next` (or the C before it in `prev`), the common block, the evidence difference on
// the strand that does not convert, and the conversion ratio R. Fails with "cpg called on non-CpG position" or
// "cpg called on non-methylation candidate"; `row` then holds no usable values.
//
//   ref  C G        the candidate's C converts on OT: its A partner at the G converts on OB
//   alt  T A
Status cpg(const Candidate& candidate, const metrics::PileupMetrics* prev, const metrics::PileupMetrics* next,
           std::span<double> row);

}  // namespace meltova::ml
