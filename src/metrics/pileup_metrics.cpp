#include "metrics/pileup_metrics.hpp"

#include <fmt/format.h>

namespace meltova::metrics {

std::string debug_string(const PileupMetrics& metrics) {
    std::string alts;
    for (std::size_t i = 0; i < metrics.alts.size(); ++i) {
        if (i > 0) alts += ", ";
        alts += debug_string(metrics.alts[i]);
    }
    return fmt::format(
        "PileupMetrics {{ pileup: {}, pos_metrics: {}, pos_filters: {}, ref_metrics: {}, alts: [{}], tags: {} }}",
        pileup::debug_string(metrics.pileup), debug_string(metrics.pos_metrics), debug_string(metrics.pos_filters),
        debug_string(metrics.ref_metrics), alts, debug_string(metrics.tags));
}

}  // namespace meltova::metrics
