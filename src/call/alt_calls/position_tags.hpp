#pragma once

#include "metrics/pileup_metrics.hpp"

namespace meltova::alt_calls {

// Overwrites the six output-selection tags from the allele calls: `set`; `covered` (depth not 0); `cpg`;
// `denovo_cpg` (a `RealVariant` allele forming a de novo CpG); `denovo_cpg_partner` (a de novo partner whose
// partner allele passed); `variant` (a `RealVariant` allele forming none).
void add_position_tags(metrics::PileupMetrics& record);

}  // namespace meltova::alt_calls
