/*
 * Adds FILTER ids to one pileup record from three parameter sets: the depth floor from variant
 * calling, then the methylation thresholds, then the de novo CpG rules. The record is changed in
 * place. Each allele's ids come from a FilterContext built on the record and that allele's
 * metrics, and are appended to whatever ids the allele already holds.
 */
#include "call/threshold_filters/threshold_filters.hpp"

#include <algorithm>
#include <string_view>

#include "call/denovo_cpg/denovo_filters.hpp"
#include "call/methylation_filters/methylation_filters.hpp"
#include "metrics/filter_context.hpp"
#include "utils/logging.hpp"
#include "utils/report_hook.hpp"

namespace meltova::threshold_filters {

namespace {

constexpr std::string_view kLogTarget = "meltova::call::threshold_filters";

// Returns the first allele whose base matches, or null; the pointer points into `alts` and is
// valid only until that vector changes.
metrics::Alt* find_alt(metrics::PileupMetrics& record, types::Base base) noexcept {
    const auto found = std::find_if(record.alts.begin(), record.alts.end(),
                                    [base](const metrics::Alt& alt) { return alt.base == base; });
    return found == record.alts.end() ? nullptr : &*found;
}

}  // namespace

Status apply_threshold_filters(metrics::PileupMetrics& record,
                               const variant_calling::VariantCallingParams& variant_calling,
                               const methylation::ThresholdParams& thresholds, const denovo_cpg::DenovoParams& denovo) {
    MELTOVA_SPAN(Debug, "apply_threshold_filters");
    const std::uint32_t min_depth = variant_calling.v_min_depth;
    // The comparison is strict: a depth equal to v_min_depth passes.
    if (record.pos_metrics.depth < min_depth) record.pos_filters.filters.push_back("lowDp");

    for (std::size_t i = 0; i < record.alts.size(); ++i) {
        const types::Base base = record.alts[i].base;
        const metrics::Alt* alt = find_alt(record, base);
        if (alt == nullptr) return Report("Failed to get alt metrics").note(bug_report_note());

        metrics::Filters depth_filters;
        if (alt->metrics.depth < min_depth) depth_filters.filters.push_back("lowDp");
        const metrics::FilterContext context{record, alt->metrics};
        const metrics::Filters methylation_filters = methylation::filters::add_filters(thresholds, context);
        const metrics::Filters denovo_filters = denovo_cpg::add_filters(denovo, context);

        // The allele is found again by base for writing, only after all three lists have been
        // built from the context.
        metrics::Alt* target = find_alt(record, base);
        if (target == nullptr) return Report("Failed to get mutable alt metrics").note(bug_report_note());
        metrics::Filters& filters = target->filters.filters;
        filters.merge(depth_filters);
        filters.merge(methylation_filters);
        filters.merge(denovo_filters);
    }
    return success();
}

}  // namespace meltova::threshold_filters
