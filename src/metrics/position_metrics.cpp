/*
 * Renders the position-level records and the de novo partner kind as debug text, each nested
 * record through its own `debug_string`, so the text follows the fields' declaration order.
 */
#include "metrics/position_metrics.hpp"

#include <fmt/format.h>

#include "metrics/debug_text.hpp"

namespace meltova::metrics {

// Looks the name up in the codec's table by the enum's underlying value, so the text is the name
// the value is serialised under, e.g. `ThisIsTheMatchingG` for index 2.
std::string_view debug_string(DenovoAdjecent adjacent) noexcept {
    return mpk::Codec<DenovoAdjecent>::variants[mpk::Codec<DenovoAdjecent>::to_index(adjacent)];
}

std::string debug_string(const PositionMetricsExt& extended) {
    const std::string genotype =
        extended.genotype ? fmt::format("Some({})", debug_string(*extended.genotype)) : std::string("None");
    return fmt::format(
        "PositionMetricsExt {{ region_entropy: {}, genotype: {}, methylation_strand_info: {}, methylated: {}, "
        "denovo_adj: {} }}",
        debug::f64(extended.region_entropy), genotype, debug_string(extended.methylation_strand_info),
        debug_string(extended.methylated), debug_string(extended.denovo_adj));
}

std::string debug_string(const PositionMetrics& metrics) {
    return fmt::format("PositionMetrics {{ depth: {}, baseq: {}, mapq: {}, mapq0: {}, cpg: {}, extended: {} }}",
                       metrics.depth, types::debug_string(metrics.baseq), types::debug_string(metrics.mapq),
                       metrics.mapq0, debug_string(metrics.cpg), debug_string(metrics.extended));
}

}  // namespace meltova::metrics
