/*
 * Links a de novo CpG allele with the reference base beside it that completes the CpG, in two
 * passes over a window of three positions. set_denovo_adj records on `current` which side the
 * partner allele lies on. propagate_denovo_pass_flags later reads that record and flags `current`
 * when that neighbour's allele passes. Both passes look only at each neighbour's first allele of
 * the needed kind, found through first_denovo.
 */
#include "call/denovo_cpg/denovo_neighbors.hpp"

#include <algorithm>
#include <string_view>

#include "call/alt_calls/alt_calls.hpp"
#include "utils/logging.hpp"

namespace meltova::denovo_cpg {

namespace {

constexpr std::string_view kLogTarget = "meltova::call::denovo_cpg";

// The first alternative allele of `record` that forms a de novo CpG of the given kind, or null.
const metrics::Alt* first_denovo(const metrics::PileupMetrics* record, metrics::FormsDenovo kind) noexcept {
    if (record == nullptr) return nullptr;
    // The scan goes in allele order, so when two alleles of the same kind exist, the earlier one
    // decides.
    const auto found = std::find_if(record->alts.begin(), record->alts.end(),
                                    [kind](const metrics::Alt& alt) { return alt.metrics.denovo == kind; });
    return found == record->alts.end() ? nullptr : &*found;
}

}  // namespace

metrics::DenovoAdjecent denovo_adjacency(bool previous_becomes_c, types::Base reference,
                                         bool next_becomes_g) noexcept {
    if (previous_becomes_c && reference == types::Base::G) return metrics::DenovoAdjecent::ThisIsTheMatchingG;
    if (next_becomes_g && reference == types::Base::C) return metrics::DenovoAdjecent::ThisIsTheMatchingC;
    return metrics::DenovoAdjecent::No;
}

Status set_denovo_adj(const metrics::PileupMetrics* previous, metrics::PileupMetrics& current,
                      const metrics::PileupMetrics* next) {
    MELTOVA_SPAN(Debug, "set_denovo_adj");
    const metrics::DenovoAdjecent adjacent =
        denovo_adjacency(first_denovo(previous, metrics::FormsDenovo::ThisBecomesC) != nullptr,
                         current.pileup.reference_base, first_denovo(next, metrics::FormsDenovo::ThisBecomesG) != nullptr);
    // Only a match is written. A `No` result leaves any earlier denovo_adj in place rather than
    // clearing it.
    if (adjacent != metrics::DenovoAdjecent::No) current.pos_metrics.extended.denovo_adj = adjacent;
    return success();
}

Status propagate_denovo_pass_flags(const metrics::PileupMetrics* previous, metrics::PileupMetrics& current,
                                   const metrics::PileupMetrics* next, bool use_ml, double threshold) {
    MELTOVA_SPAN(Debug, "propagate_denovo_pass_flags");
    const metrics::DenovoAdjecent adjacent = current.pos_metrics.extended.denovo_adj;
    const metrics::Alt* before = first_denovo(previous, metrics::FormsDenovo::ThisBecomesC);
    // The neighbour's allele and the side stored by set_denovo_adj must both agree. A ThisBecomesC
    // neighbour with denovo_adj left unset does not set the flag.
    if (before != nullptr && adjacent == metrics::DenovoAdjecent::ThisIsTheMatchingG &&
        alt_calls::allele_passes(*before, use_ml, threshold)) {
        current.pos_filters.other_pos_in_denovo_passes = true;
        // Returns early because the flag is already set; the next-side check could only set it
        // again.
        return success();
    }
    const metrics::Alt* after = first_denovo(next, metrics::FormsDenovo::ThisBecomesG);
    if (after != nullptr && adjacent == metrics::DenovoAdjecent::ThisIsTheMatchingC &&
        alt_calls::allele_passes(*after, use_ml, threshold)) {
        current.pos_filters.other_pos_in_denovo_passes = true;
    }
    return success();
}

}  // namespace meltova::denovo_cpg
