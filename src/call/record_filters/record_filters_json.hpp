#pragma once

#include <nlohmann/json.hpp>

#include "call/record_filters/record_filters.hpp"

// The JSON form of the record filters, as the call configuration records it in the output header. Include only
// where JSON is written: nlohmann-json is heavy to compile.

namespace meltova::record_filters {

// {"vcf_all":false,"cpgs_only":true}
nlohmann::ordered_json to_json(const RecordFilters& filters);

}  // namespace meltova::record_filters
