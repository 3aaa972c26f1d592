#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace meltova::test_support {

// Whether `part` stands in `text`.
inline bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// How many times `part` stands in `text`, overlaps counted.
inline std::size_t occurrences(std::string_view text, std::string_view part) {
    std::size_t found = 0;
    for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++found;
    return found;
}

// The lines of a text without their "\n"; a last line without one counts, an empty text has none.
std::vector<std::string> lines_of(std::string_view text);

}  // namespace meltova::test_support
