/*
 * Checks bytes against the well-formed UTF-8 ranges, reporting the index of the first bad
 * sequence, and quotes text with escapes for messages.
 */
#include "utils/utf8.hpp"

#include <fmt/format.h>

namespace meltova {

std::optional<std::string> utf8_error(std::span<const std::uint8_t> bytes) {
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        const std::uint8_t b = bytes[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        std::size_t width = 0;
        std::uint8_t low = 0x80;
        std::uint8_t high = 0xbf;  // allowed range of the second byte
        // Lead bytes 0xc0, 0xc1 and those above 0xf4 go to the error branch, as do stray
        // continuation bytes from 0x80 to 0xbf.
        if (b >= 0xc2 && b <= 0xdf) {
            width = 2;
        } else if (b >= 0xe0 && b <= 0xef) {
            width = 3;
            // The narrowed second-byte ranges reject overlong forms after 0xe0 and 0xf0,
            // surrogates after 0xed, and code points above U+10FFFF after 0xf4.
            if (b == 0xe0) low = 0xa0;
            if (b == 0xed) high = 0x9f;
        } else if (b >= 0xf0 && b <= 0xf4) {
            width = 4;
            if (b == 0xf0) low = 0x90;
            if (b == 0xf4) high = 0x8f;
        } else {
            return fmt::format("invalid utf-8 sequence of 1 bytes from index {}", i);
        }
        for (std::size_t k = 1; k < width; ++k) {
            if (i + k >= n) return fmt::format("incomplete utf-8 byte sequence from index {}", i);
            const std::uint8_t c = bytes[i + k];
            const std::uint8_t lo = k == 1 ? low : 0x80;
            const std::uint8_t hi = k == 1 ? high : 0xbf;
            // Here k counts the bytes that were accepted before the bad one: c3 41 at index 0
            // gives k = 1, so the message reads "sequence of 1 bytes from index 0".
            if (c < lo || c > hi) return fmt::format("invalid utf-8 sequence of {} bytes from index {}", k, i);
        }
        i += width;
    }
    return std::nullopt;
}

std::string quoted(std::span<const std::uint8_t> utf8) {
    std::string out = "\"";
    for (const std::uint8_t c : utf8) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\0':
                out += "\\0";
                break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    out += fmt::format("\\u{{{:x}}}", c);
                } else {
                    out.push_back(static_cast<char>(c));
                }
        }
    }
    out += '"';
    return out;
}

}  // namespace meltova
