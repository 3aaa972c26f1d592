#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "meltova-types/region_text.hpp"
#include "utils/result.hpp"

namespace meltova::types {

// The validator of a region option: why `text` names no region (`RegionText::parse`), or none.
std::optional<std::string> region_text_error(std::string_view text);

// The validator of a region option that no sequence names resolve: why `text` is no region string, or none.
std::optional<std::string> region_string_error(std::string_view text);

// The value `text` of the region option `option`, named as the parser names it ("--region <REGION>").
// Error: "invalid value '{text}' for '{option}': {why}".
Result<RegionText> region_option_value(std::string_view text, std::string_view option);

}  // namespace meltova::types
