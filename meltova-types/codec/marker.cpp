#include "meltova-types/codec/marker.hpp"

#include <array>
#include <string_view>

#include <fmt/format.h>

namespace meltova::mpk {
namespace {

constexpr std::array<std::string_view, 37> kNames = {
    "FixPos", "FixMap", "FixArray", "FixStr",  "Null",    "Reserved", "False",   "True",    "Bin8",     "Bin16",
    "Bin32",  "Ext8",   "Ext16",    "Ext32",   "F32",     "F64",      "U8",      "U16",     "U32",      "U64",
    "I8",     "I16",    "I32",      "I64",     "FixExt1", "FixExt2",  "FixExt4", "FixExt8", "FixExt16", "Str8",
    "Str16",  "Str32",  "Array16",  "Array32", "Map16",   "Map32",    "FixNeg",
};

}  // namespace

MarkerKind Marker::kind() const noexcept {
    if (byte <= 0x7f) return MarkerKind::FixPos;
    if (byte <= 0x8f) return MarkerKind::FixMap;
    if (byte <= 0x9f) return MarkerKind::FixArray;
    if (byte <= 0xbf) return MarkerKind::FixStr;
    if (byte >= 0xe0) return MarkerKind::FixNeg;
    // 0xc0..0xdf map one to one onto the kinds from Null to Map32.
    return static_cast<MarkerKind>(static_cast<unsigned>(MarkerKind::Null) + (byte - 0xc0u));
}

std::int64_t Marker::fixed_value() const noexcept {
    switch (kind()) {
        case MarkerKind::FixPos:
            return byte;
        case MarkerKind::FixNeg:
            return static_cast<std::int8_t>(byte);
        case MarkerKind::FixMap:
        case MarkerKind::FixArray:
            return byte & 0x0f;
        case MarkerKind::FixStr:
            return byte & 0x1f;
        default:
            return 0;
    }
}

std::string Marker::name() const {
    const MarkerKind k = kind();
    const std::string_view base = kNames[static_cast<std::size_t>(k)];
    switch (k) {
        case MarkerKind::FixPos:
        case MarkerKind::FixNeg:
        case MarkerKind::FixMap:
        case MarkerKind::FixArray:
        case MarkerKind::FixStr:
            return fmt::format("{}({})", base, fixed_value());
        default:
            return std::string(base);
    }
}

bool Marker::is_array() const noexcept { return (byte >= 0x90 && byte <= 0x9f) || byte == 0xdc || byte == 0xdd; }
bool Marker::is_map() const noexcept { return (byte >= 0x80 && byte <= 0x8f) || byte == 0xde || byte == 0xdf; }
bool Marker::is_str() const noexcept { return (byte >= 0xa0 && byte <= 0xbf) || (byte >= 0xd9 && byte <= 0xdb); }
bool Marker::is_bin() const noexcept { return byte >= 0xc4 && byte <= 0xc6; }
bool Marker::is_ext() const noexcept { return (byte >= 0xc7 && byte <= 0xc9) || (byte >= 0xd4 && byte <= 0xd8); }
bool Marker::is_integer() const noexcept { return byte <= 0x7f || byte >= 0xe0 || (byte >= 0xcc && byte <= 0xd3); }
bool Marker::is_float() const noexcept { return byte == 0xca || byte == 0xcb; }

}  // namespace meltova::mpk
