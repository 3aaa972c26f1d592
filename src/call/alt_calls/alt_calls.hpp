#pragma once

#include "metrics/alt.hpp"
#include "metrics/pileup_metrics.hpp"
#include "utils/result.hpp"

namespace meltova::alt_calls {

// Whether an allele passes: its own de novo partner flag is set; or, with `use_ml` and a model score, the score is
// at least `threshold` (NaN fails, other FILTER ids are ignored); or else its FILTER list is empty.
bool allele_passes(const metrics::Alt& alt, bool use_ml, double threshold) noexcept;

// Calls every alternative allele of the position, in list order: a passing allele is `RealVariant`. A failing one
// is `ReadError`, except at a methylation-relevant position (a reference CpG, a de novo partner, or an allele
// forming a de novo CpG), where a T or A becomes `MethylationEvidenceOnly` for C or G when that base is the
// reference or another allele:
//
//   ref C, cpg C, alts [T (score 0.2)], threshold 0.5  ->  T: MethylationEvidenceOnly { for_base: C }
//   ref A, cpg No, alts [T (score 0.2)]                ->  T: ReadError
//
// `use_ml` is false under `--no-ml`; `threshold` is `--ml`. Never fails; the result lets the stage runner treat
// every step alike. Allocates nothing.
Status set_alt_calls(metrics::PileupMetrics& record, bool use_ml, double threshold);

}  // namespace meltova::alt_calls
