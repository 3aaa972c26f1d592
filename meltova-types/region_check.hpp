#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "meltova-types/region_text.hpp"
#include "utils/result.hpp"

namespace meltova::types {

// The validator of a region option: why `text` names no region (`RegionText::parse`), or none.
std::optional<std::string> region_text_error(std::string_view text);

// The value `text` of the region option `id`. Error: "invalid value '{text}' for '{id}': {why}".
Result<RegionText> region_option_value(std::string_view text, std::string_view id);

}  // namespace meltova::types
