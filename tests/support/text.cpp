#include "support/text.hpp"

namespace meltova::test_support {

// Splits on '\n': "a\nb" gives {"a","b"}, "a\n" gives {"a"} since the loop ends at the text's end,
// and "\n\n" gives {"",""}.
std::vector<std::string> lines_of(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t end = text.find('\n', begin);
        lines.emplace_back(text.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin));
        if (end == std::string_view::npos) break;
        begin = end + 1;
    }
    return lines;
}

}  // namespace meltova::test_support
