#pragma once

#include <optional>

#include "metrics/methylated.hpp"
#include "metrics/pileup_metrics.hpp"
#include "utils/result.hpp"

namespace meltova::methylation {

// The methylation call of a position from its allele strand counts and genotype, in two parts:
//
// - the reference CpG, at a reference CpG or at the partner of a neighbour's de novo CpG: the share of converted
//   reads (T on OT at a C, A on OB at a G), corrected for a heterozygous C>T / G>A variant and 0 for a homozygous
//   alternative;
// - a de novo CpG formed by a called C before a G or a called G after a C: the share of converted reads of the
//   formed base, corrected for a heterozygote at a T>C / A>G site.
//
// Each part is not applicable, without evidence, or a beta; the two combine into `NoEvidence`, `OriginalCpG`,
// `DeNovoCpG` or `Both`, or none when neither part applies. Errors, under "Failed to call methylation", mark broken
// invariants (a missing allele the part relies on, a beta out of [0, 1]) and carry the bug note.
//
// Thread safety: a pure function.
Result<std::optional<metrics::Methylated>> call(const metrics::PileupMetrics& metrics);

}  // namespace meltova::methylation
