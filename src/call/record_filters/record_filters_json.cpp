/*
 * Writes the two switches into an ordered JSON object, `vcf_all` first, so the header lists them
 * in field order.
 */
#include "call/record_filters/record_filters_json.hpp"

namespace meltova::record_filters {

nlohmann::ordered_json to_json(const RecordFilters& filters) {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["vcf_all"] = filters.vcf_all;
    object["cpgs_only"] = filters.cpgs_only;
    return object;
}

}  // namespace meltova::record_filters
