/*
 * Classifies MessagePack marker bytes for error messages: `kNames` holds one display name per
 * `MarkerKind`, `fixed_value` pulls out the small value packed into a fix marker's low bits, and
 * `name` joins the two for the fix kinds.
 */
#include "meltova-types/codec/marker.hpp"

#include <array>
#include <string_view>

#include <fmt/format.h>

namespace meltova::mpk {
namespace {

// Indexed by the underlying value of `MarkerKind`, so the order must follow the enum's declaration
// order exactly; 37 is its number of enumerators.
constexpr std::array<std::string_view, 37> kNames = {
    "FixPos", "FixMap", "FixArray", "FixStr",  "Null",    "Reserved", "False",   "True",    "Bin8",     "Bin16",
    "Bin32",  "Ext8",   "Ext16",    "Ext32",   "F32",     "F64",      "U8",      "U16",     "U32",      "U64",
    "I8",     "I16",    "I32",      "I64",     "FixExt1", "FixExt2",  "FixExt4", "FixExt8", "FixExt16", "Str8",
    "Str16",  "Str32",  "Array16",  "Array32", "Map16",   "Map32",    "FixNeg",
};

}  // namespace

std::int64_t Marker::fixed_value() const noexcept {
    switch (kind()) {
        case MarkerKind::FixPos:
            return byte;
        case MarkerKind::FixNeg:
            // Read as a signed byte: 0xfe gives -2.
            return static_cast<std::int8_t>(byte);
        case MarkerKind::FixMap:
        case MarkerKind::FixArray:
            // The low four bits: 0x93 is an array of 3.
            return byte & 0x0f;
        case MarkerKind::FixStr:
            // The low five bits: 0xa3 is a string of 3 bytes.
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

}  // namespace meltova::mpk
