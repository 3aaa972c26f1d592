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

    MarkerKind kind() const noexcept;
    // The value a FixPos or FixNeg marker carries, or the length a FixStr, FixArray or FixMap marker carries.
    std::int64_t fixed_value() const noexcept;
    // "FixStr(3)", "U8", "Reserved", "FixNeg(-2)": the marker as error messages name it.
    std::string name() const;

    bool is_nil() const noexcept { return byte == 0xc0; }
    bool is_array() const noexcept;
    bool is_map() const noexcept;
    bool is_str() const noexcept;
    bool is_bin() const noexcept;
    bool is_ext() const noexcept;
    bool is_integer() const noexcept;
    bool is_float() const noexcept;
};

}  // namespace meltova::mpk
