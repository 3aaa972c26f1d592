#pragma once

#include <cstdint>
#include <string>

namespace meltova::mpk {

// The kind of a MessagePack marker byte.
enum class MarkerKind : std::uint8_t {
    FixPos,
    FixMap,
    FixArray,
    FixStr,
    Null,
    Reserved,
    False,
    True,
    Bin8,
    Bin16,
    Bin32,
    Ext8,
    Ext16,
    Ext32,
    F32,
    F64,
    U8,
    U16,
    U32,
    U64,
    I8,
    I16,
    I32,
    I64,
    FixExt1,
    FixExt2,
    FixExt4,
    FixExt8,
    FixExt16,
    Str8,
    Str16,
    Str32,
    Array16,
    Array32,
    Map16,
    Map32,
    FixNeg,
};

// One marker byte, classified. The small value of a fixint, fixstr, fixarray or fixmap marker is part of the byte.
struct Marker {
    std::uint8_t byte = 0xc0;

    constexpr MarkerKind kind() const noexcept {
        if (byte <= 0x7f) return MarkerKind::FixPos;
        if (byte <= 0x8f) return MarkerKind::FixMap;
        if (byte <= 0x9f) return MarkerKind::FixArray;
        if (byte <= 0xbf) return MarkerKind::FixStr;
        if (byte >= 0xe0) return MarkerKind::FixNeg;
        // 0xc0..0xdf map one to one onto the kinds from Null to Map32.
        return static_cast<MarkerKind>(static_cast<unsigned>(MarkerKind::Null) + (byte - 0xc0u));
    }
    // The value a FixPos or FixNeg marker carries, or the length a FixStr, FixArray or FixMap marker carries.
    std::int64_t fixed_value() const noexcept;
    // "FixStr(3)", "U8", "Reserved", "FixNeg(-2)": the marker as error messages name it.
    std::string name() const;

    constexpr bool is_nil() const noexcept { return byte == 0xc0; }
    constexpr bool is_array() const noexcept { return (byte >= 0x90 && byte <= 0x9f) || byte == 0xdc || byte == 0xdd; }
    constexpr bool is_map() const noexcept { return (byte >= 0x80 && byte <= 0x8f) || byte == 0xde || byte == 0xdf; }
    constexpr bool is_str() const noexcept { return (byte >= 0xa0 && byte <= 0xbf) || (byte >= 0xd9 && byte <= 0xdb); }
    constexpr bool is_bin() const noexcept { return byte >= 0xc4 && byte <= 0xc6; }
    constexpr bool is_ext() const noexcept { return (byte >= 0xc7 && byte <= 0xc9) || (byte >= 0xd4 && byte <= 0xd8); }
    constexpr bool is_integer() const noexcept {
        return byte <= 0x7f || byte >= 0xe0 || (byte >= 0xcc && byte <= 0xd3);
    }
    constexpr bool is_float() const noexcept { return byte == 0xca || byte == 0xcb; }
};

}  // namespace meltova::mpk
