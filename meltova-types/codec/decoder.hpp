#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "meltova-types/codec/byte_source.hpp"
#include "meltova-types/codec/error.hpp"
#include "meltova-types/codec/marker.hpp"

namespace meltova::mpk {

// The shape of an enumeration variant: no data, one value, several unnamed values, or named fields.
enum class VariantShape : std::uint8_t { Unit, Newtype, Tuple, Struct };

// A pull decoder of MessagePack values over a byte source, with one marker of look-ahead. It accepts the lenient
// forms of the program's streams (structures as arrays, as maps keyed by name as str or bin, or keyed by position;
// enumeration values by name, index or one-pair map; integers in any width that fits) and refuses everything else
// with the messages of `Error`. Nothing is reserved from a declared length: strings and binary values grow as
// their bytes arrive, lists reserve at most a bounded amount.
//
// Typed values are decoded with `mpk::decode` (codec.hpp); the members below are the steps it is built from, for
// bindings that need more than a field list.
//
//   mpk::MemorySource source(bytes);
//   mpk::Decoder decoder(source);
//   ByStrand<std::uint32_t> counts;
//   if (auto status = mpk::decode(decoder, counts); !status.ok()) return status.error().to_report();
//
// Nesting: every array, map and extension value costs one level of a budget of 1024 (the outermost value is
// level 1); reaching 0 fails with "depth limit exceeded".
//
// A decoder serves one top-level value; after an error it must not be used again.
// Thread safety: one thread; the source is borrowed and must outlive the decoder.
class Decoder {
  public:
    static constexpr std::uint16_t kDepthLimit = 1024;
    // Lists reserve room for at most this many bytes of elements ahead of decoding.
    static constexpr std::size_t kMaxListReserveBytes = 1 << 20;

    // `Stream` decodes bytes as they were written; `Content` decodes a value captured whole earlier (the
    // embedded fields of a flattened structure), with the stricter forms such values accept.
    enum class Mode : std::uint8_t { Stream, Content };

    explicit Decoder(ByteSource& source, Mode mode = Mode::Stream, std::uint16_t depth_budget = kDepthLimit)
        : source_(&source), mode_(mode), depth_budget_(depth_budget) {}

    Mode mode() const noexcept { return mode_; }
    std::uint16_t depth_budget() const noexcept { return depth_budget_; }

    // Markers.
    DecodeStatus take_marker(Marker& marker) {
        const auto window = source_->window();
        if (lookahead_ || window.empty()) return take_marker_slow(marker);
        marker.byte = window[0];
        source_->consume(1);
        return {};
    }
    DecodeStatus peek_marker(Marker& marker);
    void put_back(Marker marker) noexcept { lookahead_ = marker; }

    // Scalars. Each takes its marker. Unsigned fields accept every integer form whose value fits; floats accept
    // every number; a marker that is no number fails with "wrong msgpack marker".
    DecodeStatus read_u8(std::uint8_t& out);
    DecodeStatus read_u16(std::uint16_t& out);
    DecodeStatus read_u32(std::uint32_t& out);
    DecodeStatus read_u64(std::uint64_t& out);
    DecodeStatus read_i32(std::int32_t& out);
    DecodeStatus read_i64(std::int64_t& out);
    DecodeStatus read_f64(double& out);
    DecodeStatus read_f32(float& out);
    DecodeStatus read_bool(bool& out);
    // A text: str holding UTF-8, or bin holding UTF-8.
    DecodeStatus read_string(std::string& out);
    // A bin value, appended to `out` as its bytes arrive. Anything else fails with
    // "invalid type: {what}, expected {expecting}".
    DecodeStatus read_binary(std::vector<std::uint8_t>& out, std::string_view expecting);
    // Exactly `out.size()` bytes as they stand, into memory the caller owns: the payload of a bin value whose marker
    // and length were read.
    DecodeStatus read_raw(std::span<std::uint8_t> out) { return read_exact(out); }

    // Containers. `read_array_header` takes an array marker (or fails with "invalid type: {what}, expected
    // {expecting}") and enters one nesting level; `leave` ends it once the elements are read.
    DecodeStatus read_array_header(std::uint32_t& length, std::string_view expecting);
    DecodeStatus read_map_header(std::uint32_t& pairs, std::string_view expecting);
    // The length after a container, str, bin or ext marker (from the marker itself or from the bytes after it).
    DecodeStatus read_length(Marker marker, std::uint32_t& length);
    DecodeStatus enter();
    void leave() noexcept { ++depth_budget_; }

    // Consumes one whole value of any kind under the depth rule (the value of an unknown map key).
    DecodeStatus skip_value();
    // Consumes one whole value and appends its bytes, exactly as read, to `out` (a generic value).
    DecodeStatus capture_value(std::vector<std::uint8_t>& out);

    // A map key naming a structure field: a name as str or bin (exact bytes), or a position as an unsigned
    // integer. `index` is empty for a key that names no field.
    DecodeStatus read_field_key(std::span<const std::string_view> names, std::optional<std::size_t>& index);

    // An enumeration value whose variants are all without data: its name, its index, or a one-pair map from name or
    // index to nil.
    DecodeStatus read_unit_variant(std::span<const std::string_view> names, std::size_t& index);
    // An enumeration value with variants of the given shapes. On success the decoder stands before the variant's
    // data (a value for Newtype, a structure for Struct, a tuple for Tuple); for a Unit variant nothing is left.
    DecodeStatus read_variant(std::span<const std::string_view> names, std::span<const VariantShape> shapes,
                              std::size_t& index);

    // Consumes the value that the marker starts and returns "invalid type: {what}, expected {expecting}" with the
    // value described as the messages describe it (integer `5`, string "x", sequence, ...).
    Error invalid_type(Marker marker, std::string_view expecting);

    // Reads the bytes of a str or bin value whose marker was taken: a view of the source's window when it holds them
    // all, else of the scratch buffer (which grows as bytes arrive). Valid until the next read.
    DecodeStatus read_payload(Marker marker, std::span<const std::uint8_t>& bytes);

  private:
    DecodeStatus take_marker_slow(Marker& marker);
    DecodeStatus read_exact(std::span<std::uint8_t> out);
    DecodeStatus read_be(unsigned bytes, std::uint64_t& out);
    DecodeStatus read_integer_value(Marker marker, bool& negative, std::uint64_t& magnitude);
    DecodeStatus read_float_value(Marker marker, double& out);
    DecodeStatus describe(Marker marker, std::string& what);
    DecodeStatus read_unsigned(std::uint64_t max, std::string_view expecting, std::uint64_t& out);
    DecodeStatus read_signed(std::int64_t min, std::int64_t max, std::string_view expecting, std::int64_t& out);
    DecodeStatus skip_or_capture(std::vector<std::uint8_t>* out);
    DecodeStatus read_variant_identifier(Marker marker, std::span<const std::string_view> names, std::size_t& index);
    DecodeStatus read_content_variant(std::span<const std::string_view> names, std::span<const VariantShape> shapes,
                                      std::size_t& index);

    ByteSource* source_;
    Mode mode_;
    std::uint16_t depth_budget_;
    std::optional<Marker> lookahead_;
    std::vector<std::uint8_t> scratch_;  // a string or binary value that straddles windows of the source
};

}  // namespace meltova::mpk
