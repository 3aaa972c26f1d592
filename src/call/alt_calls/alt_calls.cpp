/*
 * Decides what each alternative allele at a pileup position is: a real variant, a read error, or
 * only evidence of methylation. `set_alt_calls` checks once whether the position is
 * methylation-relevant, then tests each allele with `allele_passes`. A failing allele at a
 * relevant position goes through `failed_relevant_call`, which looks for the unconverted base
 * among the reference and the alleles. Only the record's alleles are changed, in place.
 */
#include "call/alt_calls/alt_calls.hpp"

#include <algorithm>
#include <string_view>

#include "utils/logging.hpp"

namespace meltova::alt_calls {

namespace {

constexpr std::string_view kLogTarget = "meltova::call::alt_calls";

bool is_methylation_relevant(const metrics::PileupMetrics& record) noexcept {
    if (record.pos_metrics.extended.denovo_adj != metrics::DenovoAdjecent::No) return true;
    if (record.pos_metrics.cpg != metrics::InCpG::No) return true;
    // This reads each allele's own de novo metric, not its call, so it gives the same answer
    // whether or not the alleles have been called yet.
    return std::any_of(record.alts.begin(), record.alts.end(),
                       [](const metrics::Alt& alt) { return alt.metrics.denovo != metrics::FormsDenovo::No; });
}

bool base_present(const metrics::PileupMetrics& record, types::Base base) noexcept {
    if (record.pileup.reference_base == base) return true;
    return std::any_of(record.alts.begin(), record.alts.end(),
                       [base](const metrics::Alt& alt) { return alt.base == base; });
}

// The call of a failing allele at a methylation-relevant position: a T is converted C, an A converted G, when
// that unconverted base is seen at the position.
metrics::AltCall failed_relevant_call(const metrics::PileupMetrics& record, types::Base base) noexcept {
    types::Base candidate = types::Base::N;
    if (base == types::Base::T) candidate = types::Base::C;
    if (base == types::Base::A) candidate = types::Base::G;
    // A failing G or C leaves the candidate at N and becomes `ReadError`. So does a failing T when
    // no C is the reference or another allele.
    if (candidate == types::Base::N || !base_present(record, candidate)) return metrics::AltCall::ReadError{};
    return metrics::AltCall::MethylationEvidenceOnly{candidate};
}

}  // namespace

bool allele_passes(const metrics::Alt& alt, bool use_ml, double threshold) noexcept {
    if (alt.filters.filters.other_pos_in_denovo_passes) return true;
    // With `use_ml` set but no model score, the allele falls through to the FILTER check. A NaN
    // score compares false here and fails.
    if (use_ml && alt.filters.ml) return *alt.filters.ml >= threshold;
    return alt.filters.filters.filters.empty();
}

Status set_alt_calls(metrics::PileupMetrics& record, bool use_ml, double threshold) {
    MELTOVA_SPAN(Debug, "set_alt_calls");
    // This is worked out once, before the loop, because it depends only on de novo metrics and the
    // reference CpG, and the loop does not change those.
    const bool relevant = is_methylation_relevant(record);
    for (metrics::Alt& alt : record.alts) {
        if (allele_passes(alt, use_ml, threshold)) {
            alt.call = metrics::AltCall::RealVariant{};
        } else if (!relevant) {
            alt.call = metrics::AltCall::ReadError{};
        } else {
            alt.call = failed_relevant_call(record, alt.base);
        }
    }
    return success();
}

}  // namespace meltova::alt_calls
