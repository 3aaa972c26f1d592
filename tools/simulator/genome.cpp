/*
 * Maps each FeatureKind to the lower-case name written for features; any value outside the
 * enumerators falls through to unknown.
 */
#include "genome.hpp"

namespace meltova::sim {

std::string_view feature_kind_name(FeatureKind kind) {
    switch (kind) {
        case FeatureKind::CpgIsland:
            return "cpg_island";
        case FeatureKind::ShortRepeat:
            return "short_repeat";
        case FeatureKind::LongRepeat:
            return "long_repeat";
        case FeatureKind::Homopolymer:
            return "homopolymer";
        case FeatureKind::TandemRepeat:
            return "tandem_repeat";
        case FeatureKind::Gap:
            return "gap";
    }
    return "unknown";
}

}  // namespace meltova::sim
