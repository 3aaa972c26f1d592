#pragma once

#include <string_view>

namespace meltova::types {

// The text without Unicode white space (the White_Space property) at either end. Invalid UTF-8 is not white space.
std::string_view trim_unicode_whitespace(std::string_view text) noexcept;

}  // namespace meltova::types
