#include "meltova-types/text_trim.hpp"

#include <cstddef>
#include <cstdint>

namespace meltova::types {
namespace {

bool is_white_space(char32_t c) noexcept {
    return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

// The byte length of the white-space character starting at `i`, or 0.
std::size_t white_space_at(std::string_view text, std::size_t i) noexcept {
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
    const std::uint8_t b = byte(i);
    if (b < 0x80) return is_white_space(b) ? 1 : 0;
    std::size_t width = 0;
    char32_t c = 0;
    if ((b & 0xe0) == 0xc0) {
        width = 2;
        c = b & 0x1f;
    } else if ((b & 0xf0) == 0xe0) {
        width = 3;
        c = b & 0x0f;
    } else {
        return 0;  // no white space needs four bytes
    }
    if (i + width > text.size()) return 0;
    for (std::size_t k = 1; k < width; ++k) {
        if ((byte(i + k) & 0xc0) != 0x80) return 0;
        c = (c << 6) | (byte(i + k) & 0x3f);
    }
    return is_white_space(c) ? width : 0;
}

}  // namespace

std::string_view trim_unicode_whitespace(std::string_view text) noexcept {
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t w = white_space_at(text, start);
        if (w == 0) break;
        start += w;
    }
    std::size_t end = text.size();
    while (end > start) {
        // Step back to the start of the last character (at most three bytes for white space).
        std::size_t back = 1;
        while (back < 3 && end - back > start && (static_cast<std::uint8_t>(text[end - back]) & 0xc0) == 0x80) ++back;
        const std::size_t w = white_space_at(text, end - back);
        if (w != back) break;
        end -= back;
    }
    return text.substr(start, end - start);
}

}  // namespace meltova::types
