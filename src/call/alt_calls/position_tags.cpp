/*
 * Turns the allele calls set earlier into the output-selection tags of a pileup record. `is_real`
 * reads each allele's call, so `set_alt_calls` must run on the record before `add_position_tags`.
 */
#include "call/alt_calls/position_tags.hpp"

#include <algorithm>
#include <string_view>
#include <variant>

#include "utils/logging.hpp"

namespace meltova::alt_calls {

namespace {

constexpr std::string_view kLogTarget = "meltova::call::alt_calls";

bool is_real(const metrics::Alt& alt) noexcept {
    // This needs the allele's call to be already set.
    return std::holds_alternative<metrics::AltCall::RealVariant>(alt.call.value());
}

}  // namespace

void add_position_tags(metrics::PileupMetrics& record) {
    MELTOVA_SPAN(Debug, "add_position_tags");
    const metrics::PositionMetrics& position = record.pos_metrics;
    metrics::RecordTags& tags = record.tags;
    tags.set = true;
    tags.covered = position.depth != 0;
    tags.cpg = position.cpg != metrics::InCpG::No;
    // `denovo_cpg` and `variant` split the real alleles by whether they form a de novo CpG, so one
    // record can carry both tags.
    tags.denovo_cpg = std::any_of(record.alts.begin(), record.alts.end(), [](const metrics::Alt& alt) {
        return is_real(alt) && alt.metrics.denovo != metrics::FormsDenovo::No;
    });
    // The partner tag uses the position-level partner filter flag, not any allele's own flag.
    tags.denovo_cpg_partner =
        position.extended.denovo_adj != metrics::DenovoAdjecent::No && record.pos_filters.other_pos_in_denovo_passes;
    tags.variant = std::any_of(record.alts.begin(), record.alts.end(), [](const metrics::Alt& alt) {
        return is_real(alt) && alt.metrics.denovo == metrics::FormsDenovo::No;
    });
}

}  // namespace meltova::alt_calls
