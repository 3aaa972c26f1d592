#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "meltova-types/region_string.hpp"
#include "utils/result.hpp"

namespace meltova::types {

// The validator of a region option: why `text` is no region string (`parse_region_string`), or none.
std::optional<std::string> region_string_error(std::string_view text);

// The value `text` of the region option `id` as a region string. Error: "invalid value '{text}' for '{id}': {why}".
Result<RegionString> region_option_value(std::string_view text, std::string_view id);

}  // namespace meltova::types
