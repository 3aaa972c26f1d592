#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace meltova::test_support {

// Whether `part` stands in `text`.
inline bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The lines of a text without their "\n"; a last line without one counts, an empty text has none.
std::vector<std::string> lines_of(std::string_view text);

}  // namespace meltova::test_support
