/*
 * Converts a byte string to valid UTF-8 in one left-to-right pass: well-formed sequences are
 * copied unchanged, and each broken prefix becomes a single replacement character.
 */
#include "mbias/path_text.hpp"

#include <cstddef>
#include <cstdint>

namespace meltova::mbias {

namespace {

// The replacement character, appended once for each invalid sequence.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

}  // namespace

std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        const auto lead = static_cast<std::uint8_t>(bytes[i]);
        if (lead < 0x80) {
            out.push_back(bytes[i++]);
            continue;
        }
        // Width stays 0 for leads 0x80–0xc1 and 0xf5–0xff, which never start a sequence. low and
        // high narrow the second byte so that overlong forms and surrogates are rejected; for
        // example, E0 needs its second byte in A0..BF.
        std::size_t width = 0;
        std::uint8_t low = 0x80;
        std::uint8_t high = 0xbf;  // allowed range of the second byte
        if (lead >= 0xc2 && lead <= 0xdf) {
            width = 2;
        } else if (lead >= 0xe0 && lead <= 0xef) {
            width = 3;
            if (lead == 0xe0) low = 0xa0;
            if (lead == 0xed) high = 0x9f;
        } else if (lead >= 0xf0 && lead <= 0xf4) {
            width = 4;
            if (lead == 0xf0) low = 0x90;
            if (lead == 0xf4) high = 0x8f;
        }
        // The number of bytes that form a valid prefix of a sequence; a broken prefix is replaced as a whole.
        std::size_t valid = width == 0 ? 0 : 1;
        // Only the second byte uses the narrowed range, and later bytes must lie in 0x80..0xbf.
        // Reaching the end of the input also stops the loop, so a truncated sequence ends with
        // valid < width.
        while (valid < width && i + valid < n) {
            const auto c = static_cast<std::uint8_t>(bytes[i + valid]);
            if (c < (valid == 1 ? low : 0x80) || c > (valid == 1 ? high : 0xbf)) break;
            ++valid;
        }
        if (width != 0 && valid == width) {
            out.append(bytes.substr(i, width));
            i += width;
        } else {
            out.append(kReplacement);
            // Skipping `valid` bytes, or at least one, resumes at the byte that broke the
            // sequence. For example, E2 82 41 gives one replacement character, then 'A'.
            i += valid == 0 ? 1 : valid;
        }
    }
    return out;
}

}  // namespace meltova::mbias
