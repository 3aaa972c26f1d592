/*
 * Renders the six output-selection flags as debug text in declaration order, each printed by fmt
 * as true or false.
 */
#include "metrics/record_tags.hpp"

#include <fmt/format.h>

namespace meltova::metrics {

std::string debug_string(const RecordTags& tags) {
    return fmt::format(
        "RecordTags {{ set: {}, covered: {}, cpg: {}, denovo_cpg: {}, denovo_cpg_partner: {}, variant: {} }}", tags.set,
        tags.covered, tags.cpg, tags.denovo_cpg, tags.denovo_cpg_partner, tags.variant);
}

}  // namespace meltova::metrics
