/*
 * Reads MessagePack values from a ByteSource one marker at a time, keeping one marker of lookahead
 * so that peek_marker and put_back can hand a marker back to the next read. The typed readers map
 * each marker kind to a value or to an error, and invalid_type describes the offending value by
 * consuming it. enter charges a nesting-depth budget for each container level and leave gives it
 * back, so every successful enter needs a matching leave once the contents are read. In Content
 * mode, field keys and enumerations accept fewer forms than in Stream mode. Payloads are lent from
 * the source's window or from scratch_ and stay valid only until the next read.
 */
#include "meltova-types/codec/decoder.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <limits>

#include <fmt/format.h>

#include "meltova-types/codec/float_text.hpp"
#include "meltova-types/codec/utf8.hpp"

namespace meltova::mpk {
namespace {

constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();

// For example (true, 5) gives "-5"; the magnitude is kept unsigned so that 2^63, the magnitude of
// the most negative i64, can still be printed.
std::string integer_text(bool negative, std::uint64_t magnitude) {
    return negative ? fmt::format("-{}", magnitude) : fmt::format("{}", magnitude);
}

Error invalid_value_integer(bool negative, std::uint64_t magnitude, std::string_view expecting) {
    return Error::message(
        fmt::format("invalid value: integer `{}`, expected {}", integer_text(negative, magnitude), expecting));
}

Error invalid_type_text(std::string_view what, std::string_view expecting) {
    return Error::message(fmt::format("invalid type: {}, expected {}", what, expecting));
}

// Unit and any value outside the listed cases fall through to "unit variant".
std::string_view shape_text(VariantShape shape) {
    switch (shape) {
        case VariantShape::Newtype:
            return "newtype variant";
        case VariantShape::Tuple:
            return "tuple variant";
        case VariantShape::Struct:
            return "struct variant";
        case VariantShape::Unit:
            break;
    }
    return "unit variant";
}

std::optional<std::size_t> match_name(std::span<const std::string_view> names, std::span<const std::uint8_t> key) {
    const std::string_view text(reinterpret_cast<const char*>(key.data()), key.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == text) return i;
    }
    return std::nullopt;
}

// Produces, for example, "unknown variant `x`, expected one of `OT`, `OB`, `Unknown`".
Error unknown_variant(std::span<const std::uint8_t> name, std::span<const std::string_view> names) {
    // The name as text, with invalid UTF-8 replaced as a lossy conversion would.
    std::string text;
    if (is_valid_utf8(name)) {
        text.assign(reinterpret_cast<const char*>(name.data()), name.size());
    } else {
        // Bytes are replaced one at a time, so each byte of 0x80 or above becomes the same
        // three-byte sequence.
        for (const std::uint8_t c : name) {
            if (c < 0x80) {
                text.push_back(static_cast<char>(c));
            } else {
                text += "\xef\xbf\xbd";
            }
        }
    }
    std::string expected;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) expected += ", ";
        expected += fmt::format("`{}`", names[i]);
    }
    return Error::message(fmt::format("unknown variant `{}`, expected one of {}", text, expected));
}

// An index past the end of shapes counts as Unit, so an empty span makes every variant a unit
// variant.
VariantShape shape_at(std::span<const VariantShape> shapes, std::size_t index) {
    return index < shapes.size() ? shapes[index] : VariantShape::Unit;
}

}  // namespace

DecodeStatus Decoder::take_marker_slow(Marker& marker) {
    // A marker handed back by peek_marker or put_back is returned before the source is touched.
    if (lookahead_) {
        marker = *lookahead_;
        lookahead_.reset();
        return {};
    }
    auto window = source_->window();
    // The source is refilled once; if it is still empty, the value is cut short and the error is
    // wrapped as a marker read.
    if (window.empty()) {
        DecodeStatus status = source_->fill();
        if (!status.ok()) return Error::marker_read(status.error());
        window = source_->window();
        if (window.empty()) return Error::marker_read(Error::io("unexpected end of data", true));
    }
    marker.byte = window[0];
    source_->consume(1);
    return {};
}

DecodeStatus Decoder::peek_marker(Marker& marker) {
    MELTOVA_MPK_TRY(take_marker(marker));
    lookahead_ = marker;
    return {};
}

DecodeStatus Decoder::read_exact(std::span<std::uint8_t> out) {
    const auto window = source_->window();
    // When the window already holds every byte, the copy is made straight from it; otherwise the
    // source's own exact read takes over and its error is wrapped as a data read.
    if (window.size() >= out.size()) {
        std::copy_n(window.data(), out.size(), out.data());
        source_->consume(out.size());
        return {};
    }
    DecodeStatus status = source_->read_exact(out);
    if (!status.ok()) return Error::data_read(status.error());
    return {};
}

// bytes must be at most 8. The first byte is the most significant, so {0x01, 0x02} gives 0x0102 =
// 258.
DecodeStatus Decoder::read_be(unsigned bytes, std::uint64_t& out) {
    std::array<std::uint8_t, 8> buffer{};
    MELTOVA_MPK_TRY(read_exact(std::span(buffer.data(), bytes)));
    out = 0;
    for (unsigned i = 0; i < bytes; ++i) out = (out << 8) | buffer[i];
    return {};
}

DecodeStatus Decoder::read_length(Marker marker, std::uint32_t& length) {
    std::uint64_t value = 0;
    // Fixed forms carry their count in the marker. For ext, the result is the data size without
    // the type byte, so FixExt4 gives 4. Lengths of 4 bytes or fewer always fit the uint32 result.
    switch (marker.kind()) {
        case MarkerKind::FixMap:
        case MarkerKind::FixArray:
        case MarkerKind::FixStr:
            length = static_cast<std::uint32_t>(marker.fixed_value());
            return {};
        case MarkerKind::Str8:
        case MarkerKind::Bin8:
        case MarkerKind::Ext8:
            MELTOVA_MPK_TRY(read_be(1, value));
            break;
        case MarkerKind::Str16:
        case MarkerKind::Bin16:
        case MarkerKind::Ext16:
        case MarkerKind::Array16:
        case MarkerKind::Map16:
            MELTOVA_MPK_TRY(read_be(2, value));
            break;
        case MarkerKind::Str32:
        case MarkerKind::Bin32:
        case MarkerKind::Ext32:
        case MarkerKind::Array32:
        case MarkerKind::Map32:
            MELTOVA_MPK_TRY(read_be(4, value));
            break;
        case MarkerKind::FixExt1:
            value = 1;
            break;
        case MarkerKind::FixExt2:
            value = 2;
            break;
        case MarkerKind::FixExt4:
            value = 4;
            break;
        case MarkerKind::FixExt8:
            value = 8;
            break;
        case MarkerKind::FixExt16:
            value = 16;
            break;
        // Integers, floats, nil, booleans and reserved markers have no length.
        default:
            return Error::wrong_marker(marker.name());
    }
    length = static_cast<std::uint32_t>(value);
    return {};
}

DecodeStatus Decoder::enter() {
    // A budget of 0 fails without a decrement, and a budget that reaches 0 also fails, so a budget
    // of N admits N - 1 nested levels; with a budget of 1, the first enter already fails.
    if (depth_budget_ == 0 || --depth_budget_ == 0) return Error::depth();
    return {};
}

DecodeStatus Decoder::read_integer_value(Marker marker, bool& negative, std::uint64_t& magnitude) {
    negative = false;
    std::uint64_t raw = 0;
    switch (marker.kind()) {
        // FixPos holds the value in the marker byte itself, 0 to 0x7f.
        case MarkerKind::FixPos:
            magnitude = marker.byte;
            return {};
        case MarkerKind::FixNeg:
            negative = true;
            // For FixNeg, the negative fixed value is negated to give the magnitude.
            magnitude = static_cast<std::uint64_t>(-marker.fixed_value());
            return {};
        case MarkerKind::U8:
            return read_be(1, magnitude);
        case MarkerKind::U16:
            return read_be(2, magnitude);
        case MarkerKind::U32:
            return read_be(4, magnitude);
        case MarkerKind::U64:
            return read_be(8, magnitude);
        default:
            break;
    }
    unsigned bytes = 0;
    switch (marker.kind()) {
        case MarkerKind::I8:
            bytes = 1;
            break;
        case MarkerKind::I16:
            bytes = 2;
            break;
        case MarkerKind::I32:
            bytes = 4;
            break;
        // I64 and any other kind that gets this far are read as 8 bytes; callers first check
        // is_integer.
        default:
            bytes = 8;
            break;
    }
    MELTOVA_MPK_TRY(read_be(bytes, raw));
    // Sign-extend the big-endian two's complement value.
    const unsigned shift = 64 - 8 * bytes;
    // Shifting left and then right arithmetically copies the top bit of the read bytes into the
    // upper bits. For I8 0xff the shift is 56, so the value is -1 and the magnitude is 1. The
    // two's complement negation also gives 2^63 for the most negative i64.
    const std::int64_t value = static_cast<std::int64_t>(raw << shift) >> shift;
    negative = value < 0;
    magnitude = negative ? ~static_cast<std::uint64_t>(value) + 1 : static_cast<std::uint64_t>(value);
    return {};
}

DecodeStatus Decoder::read_float_value(Marker marker, double& out) {
    std::uint64_t raw = 0;
    if (marker.kind() == MarkerKind::F32) {
        MELTOVA_MPK_TRY(read_be(4, raw));
        // An f32 is widened to double. Any other marker is taken to be F64, because callers check
        // is_float first.
        out = static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(raw)));
    } else {
        MELTOVA_MPK_TRY(read_be(8, raw));
        out = std::bit_cast<double>(raw);
    }
    return {};
}

DecodeStatus Decoder::read_payload(Marker marker, std::span<const std::uint8_t>& bytes) {
    std::uint32_t length = 0;
    MELTOVA_MPK_TRY(read_length(marker, length));
    // Straight from the source's window when it holds the whole value: the bytes stay valid until the next read.
    const auto window = source_->window();
    if (window.size() >= length) {
        bytes = window.first(length);
        source_->consume(length);
        return {};
    }
    scratch_.clear();
    DecodeStatus status = source_->append_exact(length, scratch_);
    if (!status.ok()) return Error::data_read(status.error());
    bytes = scratch_;
    return {};
}

// Builds the "what" part of an invalid-type message by reading the value's scalar payload. An
// invalid UTF-8 string produces a UTF-8 error instead.
DecodeStatus Decoder::describe(Marker marker, std::string& what) {
    const MarkerKind kind = marker.kind();
    if (marker.is_nil()) {
        what = "unit value";
    } else if (kind == MarkerKind::False || kind == MarkerKind::True) {
        what = fmt::format("boolean `{}`", kind == MarkerKind::True);
    } else if (marker.is_integer()) {
        bool negative = false;
        std::uint64_t magnitude = 0;
        MELTOVA_MPK_TRY(read_integer_value(marker, negative, magnitude));
        what = fmt::format("integer `{}`", integer_text(negative, magnitude));
    } else if (marker.is_float()) {
        double value = 0;
        MELTOVA_MPK_TRY(read_float_value(marker, value));
        what = fmt::format("floating point `{}`", format_float_with_point(value));
    } else if (marker.is_str()) {
        std::span<const std::uint8_t> bytes;
        MELTOVA_MPK_TRY(read_payload(marker, bytes));
        if (auto error = utf8_error(bytes)) return Error::utf8(std::move(*error));
        what = "string " + quoted(bytes);
    } else if (marker.is_bin()) {
        std::span<const std::uint8_t> bytes;
        MELTOVA_MPK_TRY(read_payload(marker, bytes));
        what = "byte array";
    } else if (marker.is_array() || marker.is_map() || marker.is_ext()) {
        std::uint32_t length = 0;
        MELTOVA_MPK_TRY(read_length(marker, length));
        MELTOVA_MPK_TRY(enter());
        what = marker.is_array() ? "sequence" : marker.is_map() ? "map" : "newtype struct";
    } else {
        return Error::wrong_marker(marker.name());
    }
    return {};
}

// If describing the value fails, that error is returned in place of the type error.
Error Decoder::invalid_type(Marker marker, std::string_view expecting) {
    std::string what;
    DecodeStatus status = describe(marker, what);
    if (!status.ok()) return std::move(status).error();
    return invalid_type_text(what, expecting);
}

DecodeStatus Decoder::read_unsigned(std::uint64_t max, std::string_view expecting, std::uint64_t& out) {
    Marker marker;
    MELTOVA_MPK_TRY(take_marker(marker));
    // A negative value or one above max is an invalid value; for example, 300 read as a u8 gives
    // "invalid value: integer `300`, expected u8".
    if (marker.is_integer()) {
        bool negative = false;
        std::uint64_t magnitude = 0;
        MELTOVA_MPK_TRY(read_integer_value(marker, negative, magnitude));
        if (negative || magnitude > max) return invalid_value_integer(negative, magnitude, expecting);
        out = magnitude;
        return {};
    }
    const MarkerKind kind = marker.kind();
    // Floats, nil and booleans get a described type error. Strings, binaries, containers and ext
    // values get wrong_marker.
    if (marker.is_float() || marker.is_nil() || kind == MarkerKind::False || kind == MarkerKind::True) {
        return invalid_type(marker, expecting);
    }
    return Error::wrong_marker(marker.name());
}

DecodeStatus Decoder::read_signed(std::int64_t min, std::int64_t max, std::string_view expecting, std::int64_t& out) {
    Marker marker;
    MELTOVA_MPK_TRY(take_marker(marker));
    if (marker.is_integer()) {
        bool negative = false;
        std::uint64_t magnitude = 0;
        MELTOVA_MPK_TRY(read_integer_value(marker, negative, magnitude));
        // The negative bound is written as -(min + 1) + 1 so that -min is never computed in int64.
        // For i32 it allows magnitudes up to 2147483648, and for i64 up to 2^63.
        const bool fits = negative ? magnitude <= static_cast<std::uint64_t>(-(min + 1)) + 1
                                   : magnitude <= static_cast<std::uint64_t>(max);
        if (!fits) return invalid_value_integer(negative, magnitude, expecting);
        // Negation is done in uint64, so a magnitude of 2^63 comes back as the most negative i64.
        out = negative ? static_cast<std::int64_t>(~magnitude + 1) : static_cast<std::int64_t>(magnitude);
        return {};
    }
    const MarkerKind kind = marker.kind();
    if (marker.is_float() || marker.is_nil() || kind == MarkerKind::False || kind == MarkerKind::True) {
        return invalid_type(marker, expecting);
    }
    return Error::wrong_marker(marker.name());
}

DecodeStatus Decoder::read_u8(std::uint8_t& out) {
    std::uint64_t value = 0;
    MELTOVA_MPK_TRY(read_unsigned(std::numeric_limits<std::uint8_t>::max(), "u8", value));
    // The narrowing cast cannot drop bits, because read_unsigned has already rejected anything
    // above the type's maximum.
    out = static_cast<std::uint8_t>(value);
    return {};
}

DecodeStatus Decoder::read_u16(std::uint16_t& out) {
    std::uint64_t value = 0;
    MELTOVA_MPK_TRY(read_unsigned(std::numeric_limits<std::uint16_t>::max(), "u16", value));
    out = static_cast<std::uint16_t>(value);
    return {};
}

DecodeStatus Decoder::read_u32(std::uint32_t& out) {
    std::uint64_t value = 0;
    MELTOVA_MPK_TRY(read_unsigned(std::numeric_limits<std::uint32_t>::max(), "u32", value));
    out = static_cast<std::uint32_t>(value);
    return {};
}

DecodeStatus Decoder::read_u64(std::uint64_t& out) { return read_unsigned(kU64Max, "u64", out); }

DecodeStatus Decoder::read_i32(std::int32_t& out) {
    std::int64_t value = 0;
    MELTOVA_MPK_TRY(
        read_signed(std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(), "i32", value));
    out = static_cast<std::int32_t>(value);
    return {};
}

DecodeStatus Decoder::read_i64(std::int64_t& out) {
    return read_signed(std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(), "i64", out);
}

DecodeStatus Decoder::read_f64(double& out) {
    Marker marker;
    MELTOVA_MPK_TRY(take_marker(marker));
    if (marker.is_float()) return read_float_value(marker, out);
    // Integers are accepted and converted; magnitudes above 2^53 may round to the nearest double.
    if (marker.is_integer()) {
        bool negative = false;
        std::uint64_t magnitude = 0;
        MELTOVA_MPK_TRY(read_integer_value(marker, negative, magnitude));
        out = negative ? -static_cast<double>(magnitude) : static_cast<double>(magnitude);
        return {};
    }
    const MarkerKind kind = marker.kind();
    if (marker.is_nil() || kind == MarkerKind::False || kind == MarkerKind::True) return invalid_type(marker, "f64");
    return Error::wrong_marker(marker.name());
}

DecodeStatus Decoder::read_f32(float& out) {
    Marker marker;
    MELTOVA_MPK_TRY(take_marker(marker));
    if (marker.is_float() || marker.is_integer()) {
        // The marker is handed back so read_f64 can read it again and do the conversion. The
        // double is then narrowed to float.
        put_back(marker);
        double value = 0;
        MELTOVA_MPK_TRY(read_f64(value));
        out = static_cast<float>(value);
        return {};
    }
    const MarkerKind kind = marker.kind();
    if (marker.is_nil() || kind == MarkerKind::False || kind == MarkerKind::True) return invalid_type(marker, "f32");
    return Error::wrong_marker(marker.name());
}

DecodeStatus Decoder::read_bool(bool& out) {
    Marker marker;
    MELTOVA_MPK_TRY(take_marker(marker));
    const MarkerKind kind = marker.kind();
    if (kind == MarkerKind::False || kind == MarkerKind::True) {
        out = kind == MarkerKind::True;
        return {};
    }
    // Nil, integers and floats get a described type error; every other marker gets wrong_marker.
    if (marker.is_nil() || marker.is_integer() || marker.is_float()) return invalid_type(marker, "a boolean");
    return Error::wrong_marker(marker.name());
}

DecodeStatus Decoder::read_string(std::string& out) {
    Marker marker;
    MELTOVA_MPK_TRY(take_marker(marker));
    // A bin payload is accepted as a string when it is valid UTF-8; otherwise it gets its own
    // invalid-value message instead of the UTF-8 error. assign reuses the capacity out already
    // has.
    if (marker.is_str() || marker.is_bin()) {
        std::span<const std::uint8_t> bytes;
        MELTOVA_MPK_TRY(read_payload(marker, bytes));
        if (auto error = utf8_error(bytes)) {
            if (marker.is_bin()) return Error::message("invalid value: byte array, expected a string");
            return Error::utf8(std::move(*error));
        }
        out.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return {};
    }
    return invalid_type(marker, "a string");
}

DecodeStatus Decoder::read_binary(std::vector<std::uint8_t>& out, std::string_view expecting) {
    Marker marker;
    MELTOVA_MPK_TRY(take_marker(marker));
    // Both bin and str are accepted, with no UTF-8 check. The bytes are appended after whatever
    // out already holds.
    if (!marker.is_bin() && !marker.is_str()) return invalid_type(marker, expecting);
    std::uint32_t length = 0;
    MELTOVA_MPK_TRY(read_length(marker, length));
    DecodeStatus status = source_->append_exact(length, out);
    if (!status.ok()) return Error::data_read(status.error());
    return {};
}

// The depth budget is charged here, so the caller must call leave after reading the elements; the
// map form below follows the same rule.
DecodeStatus Decoder::read_array_header(std::uint32_t& length, std::string_view expecting) {
    Marker marker;
    MELTOVA_MPK_TRY(take_marker(marker));
    if (!marker.is_array()) return invalid_type(marker, expecting);
    MELTOVA_MPK_TRY(read_length(marker, length));
    return enter();
}

DecodeStatus Decoder::read_map_header(std::uint32_t& pairs, std::string_view expecting) {
    Marker marker;
    MELTOVA_MPK_TRY(take_marker(marker));
    if (!marker.is_map()) return invalid_type(marker, expecting);
    MELTOVA_MPK_TRY(read_length(marker, pairs));
    return enter();
}

DecodeStatus Decoder::skip_value() { return skip_or_capture(nullptr); }

// The exact encoded bytes of the value, marker and length fields included, are appended after what
// out holds. decode_flattened relies on this to keep key and value bytes back to back.
DecodeStatus Decoder::capture_value(std::vector<std::uint8_t>& out) { return skip_or_capture(&out); }

DecodeStatus Decoder::skip_or_capture(std::vector<std::uint8_t>* out) {
    Marker marker;
    MELTOVA_MPK_TRY(take_marker(marker));
    // A reserved marker is rejected before anything is appended.
    if (marker.kind() == MarkerKind::Reserved) return Error::wrong_marker(marker.name());
    if (out) out->push_back(marker.byte);
    // Moves n bytes from the source: appended when capturing, dropped otherwise.
    const auto pass = [this, out](std::uint64_t n) -> DecodeStatus {
        DecodeStatus status = out ? source_->append_exact(n, *out) : source_->skip_exact(n);
        if (!status.ok()) return Error::data_read(status.error());
        return {};
    };
    // The bytes of a length field, passed on like the rest.
    const auto pass_length = [&](unsigned bytes, std::uint64_t& length) -> DecodeStatus {
        MELTOVA_MPK_TRY(read_be(bytes, length));
        if (out) {
            for (unsigned i = bytes; i-- > 0;) out->push_back(static_cast<std::uint8_t>(length >> (8 * i)));
        }
        return {};
    };
    std::uint64_t length = 0;
    switch (marker.kind()) {
        case MarkerKind::FixPos:
        case MarkerKind::FixNeg:
        case MarkerKind::Null:
        case MarkerKind::False:
        case MarkerKind::True:
            return {};
        case MarkerKind::U8:
        case MarkerKind::I8:
            return pass(1);
        case MarkerKind::U16:
        case MarkerKind::I16:
            return pass(2);
        case MarkerKind::U32:
        case MarkerKind::I32:
        case MarkerKind::F32:
            return pass(4);
        case MarkerKind::U64:
        case MarkerKind::I64:
        case MarkerKind::F64:
            return pass(8);
        case MarkerKind::FixStr:
            return pass(static_cast<std::uint64_t>(marker.fixed_value()));
        case MarkerKind::Str8:
        case MarkerKind::Bin8:
            MELTOVA_MPK_TRY(pass_length(1, length));
            return pass(length);
        case MarkerKind::Str16:
        case MarkerKind::Bin16:
            MELTOVA_MPK_TRY(pass_length(2, length));
            return pass(length);
        case MarkerKind::Str32:
        case MarkerKind::Bin32:
            MELTOVA_MPK_TRY(pass_length(4, length));
            return pass(length);
        case MarkerKind::Ext8:
        case MarkerKind::Ext16:
        // An ext value is charged one depth level even though it holds no nested values. The extra
        // byte passed is the ext type.
        case MarkerKind::Ext32: {
            const unsigned bytes = marker.kind() == MarkerKind::Ext8 ? 1 : marker.kind() == MarkerKind::Ext16 ? 2 : 4;
            MELTOVA_MPK_TRY(pass_length(bytes, length));
            MELTOVA_MPK_TRY(enter());
            MELTOVA_MPK_TRY(pass(length + 1));  // the type byte, then the data
            leave();
            return {};
        }
        case MarkerKind::FixExt1:
        case MarkerKind::FixExt2:
        case MarkerKind::FixExt4:
        case MarkerKind::FixExt8:
        case MarkerKind::FixExt16: {
            std::uint32_t data = 0;
            MELTOVA_MPK_TRY(read_length(marker, data));
            MELTOVA_MPK_TRY(enter());
            MELTOVA_MPK_TRY(pass(std::uint64_t{data} + 1));
            leave();
            return {};
        }
        case MarkerKind::FixArray:
        case MarkerKind::FixMap:
            length = static_cast<std::uint64_t>(marker.fixed_value());
            break;
        case MarkerKind::Array16:
        case MarkerKind::Map16:
            MELTOVA_MPK_TRY(pass_length(2, length));
            break;
        case MarkerKind::Array32:
        case MarkerKind::Map32:
            MELTOVA_MPK_TRY(pass_length(4, length));
            break;
        default:
            return Error::wrong_marker(marker.name());
    }
    // Maps pass 2 * length values, one key and one value per pair. Each nested container charges
    // the depth budget, which bounds how deep this recursion can go.
    MELTOVA_MPK_TRY(enter());
    const std::uint64_t values = marker.is_map() ? 2 * length : length;
    for (std::uint64_t i = 0; i < values; ++i) MELTOVA_MPK_TRY(skip_or_capture(out));
    leave();
    return {};
}

DecodeStatus Decoder::read_field_key(std::span<const std::string_view> names, std::optional<std::size_t>& index) {
    Marker marker;
    MELTOVA_MPK_TRY(take_marker(marker));
    index.reset();
    // An unknown str or bin name leaves index empty, and decode_struct then skips the value.
    if (marker.is_str() || marker.is_bin()) {
        std::span<const std::uint8_t> bytes;
        MELTOVA_MPK_TRY(read_payload(marker, bytes));
        index = match_name(names, bytes);
        return {};
    }
    if (marker.is_integer()) {
        const MarkerKind kind = marker.kind();
        // FixPos, U8 and U64 keys are positional in both modes; U16 and U32 keys are positional
        // only in Stream mode. Negative and signed-form keys are type errors.
        bool positional = kind == MarkerKind::FixPos || kind == MarkerKind::U8 || kind == MarkerKind::U64;
        if (mode_ == Mode::Stream) positional = positional || kind == MarkerKind::U16 || kind == MarkerKind::U32;
        if (!positional) return invalid_type(marker, "field identifier");
        bool negative = false;
        std::uint64_t position = 0;
        MELTOVA_MPK_TRY(read_integer_value(marker, negative, position));
        // A position past the last name leaves index empty instead of failing; with three names,
        // key 5 is skipped.
        if (position < names.size()) index = static_cast<std::size_t>(position);
        return {};
    }
    return invalid_type(marker, "field identifier");
}

DecodeStatus Decoder::read_variant_identifier(Marker marker, std::span<const std::string_view> names,
                                              std::size_t& index) {
    // A name must match exactly, or the error lists every variant name.
    if (marker.is_str() || marker.is_bin()) {
        std::span<const std::uint8_t> bytes;
        MELTOVA_MPK_TRY(read_payload(marker, bytes));
        const auto found = match_name(names, bytes);
        if (!found) return unknown_variant(bytes, names);
        index = *found;
        return {};
    }
    const MarkerKind kind = marker.kind();
    // Only unsigned forms are taken as indices, and an index must be below the number of names.
    // FixNeg and the signed forms fall through to a type error.
    const bool unsigned_form = kind == MarkerKind::FixPos || kind == MarkerKind::U8 || kind == MarkerKind::U16 ||
                               kind == MarkerKind::U32 || kind == MarkerKind::U64;
    if (unsigned_form) {
        bool negative = false;
        std::uint64_t position = 0;
        MELTOVA_MPK_TRY(read_integer_value(marker, negative, position));
        if (position >= names.size()) {
            return Error::message(
                fmt::format("invalid value: integer `{}`, expected variant index 0 <= i < {}", position, names.size()));
        }
        index = static_cast<std::size_t>(position);
        return {};
    }
    return invalid_type(marker, "variant identifier");
}

DecodeStatus Decoder::read_unit_variant(std::span<const std::string_view> names, std::size_t& index) {
    // With no shapes, shape_at makes every variant a unit variant.
    return read_variant(names, {}, index);
}

DecodeStatus Decoder::read_variant(std::span<const std::string_view> names, std::span<const VariantShape> shapes,
                                   std::size_t& index) {
    // Buffered content, such as the embedded values of a flattened structure, follows the stricter
    // rules of read_content_variant.
    if (mode_ == Mode::Content) return read_content_variant(names, shapes, index);
    Marker marker;
    MELTOVA_MPK_TRY(take_marker(marker));
    // The map form must have exactly one pair and does not charge the depth budget. A unit
    // variant's value must be nil and is consumed here; for a data variant the value is left for
    // the caller to decode.
    if (marker.is_map()) {
        std::uint32_t pairs = 0;
        MELTOVA_MPK_TRY(read_length(marker, pairs));
        if (pairs != 1) return Error::length_mismatch(pairs);
        Marker key;
        MELTOVA_MPK_TRY(take_marker(key));
        MELTOVA_MPK_TRY(read_variant_identifier(key, names, index));
        if (shape_at(shapes, index) == VariantShape::Unit) {
            Marker content;
            MELTOVA_MPK_TRY(take_marker(content));
            if (!content.is_nil()) return Error::wrong_marker(content.name());
        }
        return {};
    }
    // The bare form is an identifier alone and is allowed only for unit variants; a struct variant
    // gives "invalid type: unit variant, expected struct variant".
    MELTOVA_MPK_TRY(read_variant_identifier(marker, names, index));
    const VariantShape shape = shape_at(shapes, index);
    if (shape != VariantShape::Unit) return invalid_type_text("unit variant", shape_text(shape));
    return {};
}

DecodeStatus Decoder::read_content_variant(std::span<const std::string_view> names,
                                           std::span<const VariantShape> shapes, std::size_t& index) {
    Marker marker;
    MELTOVA_MPK_TRY(take_marker(marker));
    // The bare form must be a str: bin and integer identifiers are accepted only as a map key.
    if (marker.is_str()) {
        std::span<const std::uint8_t> bytes;
        MELTOVA_MPK_TRY(read_payload(marker, bytes));
        const auto found = match_name(names, bytes);
        if (!found) return unknown_variant(bytes, names);
        index = *found;
        const VariantShape shape = shape_at(shapes, index);
        if (shape != VariantShape::Unit) return invalid_type_text("unit variant", shape_text(shape));
        return {};
    }
    if (!marker.is_map()) return invalid_type(marker, "string or map");
    std::uint32_t pairs = 0;
    MELTOVA_MPK_TRY(read_length(marker, pairs));
    if (pairs != 1) return Error::message("invalid value: map, expected map with a single key");
    Marker key;
    MELTOVA_MPK_TRY(take_marker(key));
    const MarkerKind kind = key.kind();
    // Integer keys are limited to FixPos, U8 and U64 before read_variant_identifier, which on its
    // own would also take U16 and U32.
    if (key.is_integer() && kind != MarkerKind::FixPos && kind != MarkerKind::U8 && kind != MarkerKind::U64) {
        return invalid_type(key, "variant identifier");
    }
    MELTOVA_MPK_TRY(read_variant_identifier(key, names, index));
    if (shape_at(shapes, index) != VariantShape::Unit) return {};
    Marker content;
    MELTOVA_MPK_TRY(take_marker(content));
    // A unit variant's value may be nil or an empty map of any width. A non-empty map is charged a
    // depth level and then rejected; anything else gets a described type error.
    if (content.is_nil()) return {};
    if (content.is_map() && content.fixed_value() == 0 && content.kind() == MarkerKind::FixMap) return {};
    if (content.is_map()) {
        std::uint32_t length = 0;
        MELTOVA_MPK_TRY(read_length(content, length));
        if (length == 0) return {};
        MELTOVA_MPK_TRY(enter());
        return invalid_type_text("map", "unit");
    }
    return invalid_type(content, "unit");
}

}  // namespace meltova::mpk
