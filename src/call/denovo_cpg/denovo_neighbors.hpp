#pragma once

#include "metrics/pileup_metrics.hpp"
#include "utils/result.hpp"

namespace meltova::denovo_cpg {

// The two steps that link a de novo CpG allele with its partner, the adjacent reference base. The neighbour
// window hands over `previous` and `next` only when they are the adjacent positions on the same contig, else null.
//
//   pos     p     p+1
//   ref     T     G
//   alt     C           p's C is ThisBecomesC; p+1 is ThisIsTheMatchingG
//
// Thread safety: each call changes only `current`.

// Marks `current` as the partner of a de novo allele: `ThisIsTheMatchingG` when it is a reference G after a
// position with a `ThisBecomesC` allele (checked first), else `ThisIsTheMatchingC` when it is a reference C before
// a position with a `ThisBecomesG` allele. Runs before the filters, so a failing allele still links. Never fails.
Status set_denovo_adj(const metrics::PileupMetrics* previous, metrics::PileupMetrics& current,
                      const metrics::PileupMetrics* next);

// The rule of `set_denovo_adj` on what it looks at: whether the previous position has a `ThisBecomesC` allele, the
// current reference base, and whether the next position has a `ThisBecomesG` allele.
metrics::DenovoAdjecent denovo_adjacency(bool previous_becomes_c, types::Base reference, bool next_becomes_g) noexcept;

// Sets the partner flag `other_pos_in_denovo_passes` of `current`'s position filters when the neighbour's first de
// novo allele on the side its `denovo_adj` names passes the allele pass test (`alt_calls::allele_passes` with
// `use_ml` and `threshold`). Runs after the threshold filters and the scoring. Never fails.
Status propagate_denovo_pass_flags(const metrics::PileupMetrics* previous, metrics::PileupMetrics& current,
                                   const metrics::PileupMetrics* next, bool use_ml, double threshold);

}  // namespace meltova::denovo_cpg
