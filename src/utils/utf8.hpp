#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace meltova {

// Why the bytes are not valid UTF-8 ("invalid utf-8 sequence of 1 bytes from index 3", "incomplete utf-8 byte
// sequence from index 5"), or nothing when they are.
std::optional<std::string> utf8_error(std::span<const std::uint8_t> bytes);

inline bool is_valid_utf8(std::span<const std::uint8_t> bytes) { return !utf8_error(bytes).has_value(); }
inline bool is_valid_utf8(std::string_view text) {
    return is_valid_utf8(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// The text in double quotes with quotes, backslashes and control characters escaped (the form of messages).
std::string quoted(std::span<const std::uint8_t> utf8);
inline std::string quoted(std::string_view text) {
    return quoted(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace meltova
