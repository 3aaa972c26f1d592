/*
 * Helpers for the MessagePack bindings live here. They build error texts worded like the decoder's
 * messages, rewrite a bin payload as a run of small integers so it can be read as array elements,
 * and turn a captured str or bin key into a field index.
 */
#include "meltova-types/codec/codec.hpp"

#include <fmt/format.h>

#include "meltova-types/codec/marker.hpp"
#include "meltova-types/codec/utf8.hpp"

namespace meltova::mpk::detail {

// The singular is used only when count is 1, so 0 and 2 both get "elements"; for example ("struct
// Contig", 2) gives "struct Contig with 2 elements".
std::string with_elements(std::string_view expecting, std::size_t count) {
    return fmt::format("{} with {} element{}", expecting, count, count == 1 ? "" : "s");
}

std::string elements_in_sequence(std::size_t count) {
    return fmt::format("{} element{} in sequence", count, count == 1 ? "" : "s");
}

Error invalid_length(std::size_t length, std::string_view expectation) {
    return Error::message(fmt::format("invalid length {}, expected {}", length, expectation));
}

Error missing_field(std::string_view name) { return Error::message(fmt::format("missing field `{}`", name)); }

Error duplicate_field(std::string_view name) { return Error::message(fmt::format("duplicate field `{}`", name)); }

// Bytes below 0x80 stand alone as positive fixints, and larger ones get the uint8 marker in front,
// so {0x05, 0xff} becomes {0x05, 0xcc, 0xff}. Twice the input size is the output size when every
// byte needs the prefix.
std::vector<std::uint8_t> bytes_as_integers(std::span<const std::uint8_t> bytes) {
    std::vector<std::uint8_t> out;
    out.reserve(bytes.size() * 2);
    for (const std::uint8_t b : bytes) {
        if (b >= 0x80) out.push_back(0xcc);
        out.push_back(b);
    }
    return out;
}

// The header is the marker plus a length field of 0, 1, 2 or 4 bytes. The length field is not
// compared with what follows; the whole rest of the span is returned as the name.
std::optional<std::span<const std::uint8_t>> captured_name(std::span<const std::uint8_t> value) {
    if (value.empty()) return std::nullopt;
    const Marker marker{value[0]};
    std::size_t header = 1;
    switch (marker.kind()) {
        case MarkerKind::FixStr:
            break;
        case MarkerKind::Str8:
        case MarkerKind::Bin8:
            header = 2;
            break;
        case MarkerKind::Str16:
        case MarkerKind::Bin16:
            header = 3;
            break;
        case MarkerKind::Str32:
        case MarkerKind::Bin32:
            header = 5;
            break;
        default:
            return std::nullopt;
    }
    if (value.size() < header) return std::nullopt;
    return value.subspan(header);
}

// Compares raw bytes as text with no UTF-8 check, and the first matching name wins.
std::optional<std::size_t> find_name(std::span<const std::string_view> names, std::span<const std::uint8_t> key) {
    const std::string_view text(reinterpret_cast<const char*>(key.data()), key.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == text) return i;
    }
    return std::nullopt;
}

bool is_utf8(std::span<const std::uint8_t> bytes) { return is_valid_utf8(bytes); }

}  // namespace meltova::mpk::detail
