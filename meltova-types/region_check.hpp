#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace meltova::types {

// The validator of a region option: why `text` is no region string (`parse_region_string`), or none.
std::optional<std::string> region_string_error(std::string_view text);

}  // namespace meltova::types
