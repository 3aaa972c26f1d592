#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "utils/result.hpp"

namespace meltova::mpk {

// Writes MessagePack into a reusable byte buffer, in the program's canonical forms: unsigned integers in their
// shortest form, signed integers as unsigned when not negative, every floating-point number as float 64 (0xcb and
// eight bytes, most significant first), strings as str, containers with the shortest header for their length.
//
// Structures are written through `begin_struct`/`field_name`/`end_struct`: as arrays of their fields in
// declaration order (the default), or as maps keyed by field name when the encoder is configured for maps. Typed
// values are written with `mpk::encode` (codec.hpp), which does this for every bound type.
//
//   mpk::Encoder encoder;                          // array form
//   encoder.clear();                               // reuse the buffer for each value
//   MELTOVA_TRY(mpk::encode_value(encoder, record));
//   MELTOVA_TRY(writer.write(encoder.bytes()));
//
// Nesting deeper than 1024 containers is refused: the encoder then stops writing and `status` reports
// "depth limit exceeded" until `clear`.
//
// Thread safety: one thread at a time.
class Encoder {
  public:
    enum class StructForm : std::uint8_t { Array, Map };
    static constexpr std::uint16_t kDepthLimit = 1024;

    explicit Encoder(StructForm form = StructForm::Array) : form_(form) {}

    StructForm struct_form() const noexcept { return form_; }
    std::span<const std::uint8_t> bytes() const noexcept { return buffer_; }
    std::size_t size() const noexcept { return buffer_.size(); }
    // Empties the buffer (keeping its capacity) and resets the nesting and the error state.
    void clear() noexcept;
    // Success, or "depth limit exceeded" when a value nested too deeply since the last `clear`.
    Status status() const;

    void write_nil();
    void write_bool(bool value);
    void write_uint(std::uint64_t value);
    void write_int(std::int64_t value);
    void write_f64(double value);
    void write_str(std::string_view text);
    void write_bin(std::span<const std::uint8_t> bytes);
    // Appends whole values another encoder made, as they are.
    void write_encoded(std::span<const std::uint8_t> values) {
        buffer_.insert(buffer_.end(), values.begin(), values.end());
    }

    // Containers: a header, then the elements (a key and a value per map entry), then the matching end.
    void begin_array(std::uint32_t length);
    void end_array();
    void begin_map(std::uint32_t pairs);
    void end_map();

    // A structure of `fields` fields: an array header, or a map header in map form. In map form `field_name`
    // writes the key before each field's value; in array form it writes nothing.
    void begin_struct(std::uint32_t fields);
    void field_name(std::string_view name);
    void end_struct();

    // A map whose pair count is known only once its pairs are written: the pairs go to the buffer first and
    // `end_counted_map` inserts the header for `pairs` pairs in front of them.
    void begin_counted_map();
    void end_counted_map(std::uint32_t pairs);

    // An enumeration value: a variant without data is its name; one with data is a one-pair map from its name to
    // the data, which the caller writes between `begin_variant` and `end_variant`.
    void write_unit_variant(std::string_view name) { write_str(name); }
    void begin_variant(std::string_view name);
    void end_variant();

  private:
    void push_level();
    void pop_level() noexcept;
    void put(std::uint8_t byte) { buffer_.push_back(byte); }
    void put_be(std::uint64_t value, unsigned bytes);
    void put_length_header(std::uint32_t length, std::uint8_t fix_base, std::uint8_t fix_limit, std::uint8_t marker16,
                           std::uint8_t marker32);

    StructForm form_;
    std::vector<std::uint8_t> buffer_;
    std::vector<std::size_t> counted_map_starts_;
    std::uint32_t depth_ = 0;
    bool depth_exceeded_ = false;
};

}  // namespace meltova::mpk
