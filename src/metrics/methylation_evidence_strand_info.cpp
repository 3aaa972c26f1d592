/*
 * Formats the four counts in field order as one debug line; the doubled braces print as literal
 * braces.
 */
#include "metrics/methylation_evidence_strand_info.hpp"

#include <fmt/format.h>

namespace meltova::metrics {

std::string debug_string(const MethylationEvidenceStrandInfo& info) {
    return fmt::format("MethylationEvidenceStrandInfo {{ unmod: {}, modified: {}, no_snp: {}, snp: {} }}", info.unmod,
                       info.modified, info.no_snp, info.snp);
}

}  // namespace meltova::metrics
