/*
 * Implements the encoder's writers, each of which appends a MessagePack marker and its big-endian
 * payload to one growing buffer through put and put_be. Beginning a container calls push_level,
 * which counts depth_ and sets depth_exceeded_ once the count passes kDepthLimit; after that these
 * writers append nothing until clear resets the state. Every begin must be matched by its end so
 * the count comes back down. Counted maps keep their start offsets on a stack, so nested counted
 * maps must end in the reverse order of their begins.
 */
#include "meltova-types/codec/encoder.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>

namespace meltova::mpk {

// Emptying counted_map_starts_ drops the starts of counted maps that were never ended, so a buffer
// left mid-value can be reused.
void Encoder::clear() noexcept {
    buffer_.clear();
    counted_map_starts_.clear();
    depth_ = 0;
    depth_exceeded_ = false;
}

Status Encoder::status() const {
    if (depth_exceeded_) return Report("depth limit exceeded");
    return success();
}

// Writes the low `bytes` bytes of value, most significant first: 0x1234 with bytes 2 gives 0x12
// then 0x34, and any higher bytes are dropped.
void Encoder::put_be(std::uint64_t value, unsigned bytes) {
    for (unsigned i = bytes; i-- > 0;) put(static_cast<std::uint8_t>(value >> (8 * i)));
}

void Encoder::write_nil() {
    if (!depth_exceeded_) put(0xc0);
}

void Encoder::write_bool(bool value) {
    if (!depth_exceeded_) put(value ? 0xc3 : 0xc2);
}

// Picks the shortest form: 200 is above 0x7f and becomes 0xcc 0xc8, while 70000 is above 0xffff
// and takes 0xce plus four bytes.
void Encoder::write_uint(std::uint64_t value) {
    if (depth_exceeded_) return;
    if (value <= 0x7f) {
        put(static_cast<std::uint8_t>(value));
    } else if (value <= 0xff) {
        put(0xcc);
        put_be(value, 1);
    } else if (value <= 0xffff) {
        put(0xcd);
        put_be(value, 2);
    } else if (value <= 0xffffffff) {
        put(0xce);
        put_be(value, 4);
    } else {
        put(0xcf);
        put_be(value, 8);
    }
}

// A negative value keeps its two's-complement bits, and put_be keeps only the low bytes, which
// hold the value in that width: -100 is below -32, so it is written as 0xd0 0x9c.
void Encoder::write_int(std::int64_t value) {
    if (value >= 0) return write_uint(static_cast<std::uint64_t>(value));
    if (depth_exceeded_) return;
    const auto bits = static_cast<std::uint64_t>(value);
    if (value >= -32) {
        // Negative fixint: -1 truncates to 0xff and -32 to 0xe0.
        put(static_cast<std::uint8_t>(bits));
    } else if (value >= INT8_MIN) {
        put(0xd0);
        put_be(bits, 1);
    } else if (value >= INT16_MIN) {
        put(0xd1);
        put_be(bits, 2);
    } else if (value >= INT32_MIN) {
        put(0xd2);
        put_be(bits, 4);
    } else {
        put(0xd3);
        put_be(bits, 8);
    }
}

void Encoder::write_f64(double value) {
    if (depth_exceeded_) return;
    put(0xcb);
    put_be(std::bit_cast<std::uint64_t>(value), 8);
}

// fix_limit is exclusive: with 16, lengths 0 to 15 go in the low bits of the marker byte, and 16
// moves to the 16-bit form.
void Encoder::put_length_header(std::uint32_t length, std::uint8_t fix_base, std::uint8_t fix_limit,
                                std::uint8_t marker16, std::uint8_t marker32) {
    if (length < fix_limit) {
        put(static_cast<std::uint8_t>(fix_base | length));
    } else if (length <= 0xffff) {
        put(marker16);
        put_be(length, 2);
    } else {
        put(marker32);
        put_be(length, 4);
    }
}

void Encoder::write_str(std::string_view text) {
    if (depth_exceeded_) return;
    const auto length = static_cast<std::uint32_t>(text.size());
    // Unlike containers, str has an 8-bit length form (0xd9) for 32 to 255 bytes.
    if (length < 32) {
        put(static_cast<std::uint8_t>(0xa0 | length));
    } else if (length <= 0xff) {
        put(0xd9);
        put_be(length, 1);
    } else if (length <= 0xffff) {
        put(0xda);
        put_be(length, 2);
    } else {
        put(0xdb);
        put_be(length, 4);
    }
    buffer_.insert(buffer_.end(), text.begin(), text.end());
}

void Encoder::write_bin(std::span<const std::uint8_t> bytes) {
    if (depth_exceeded_) return;
    const auto length = static_cast<std::uint32_t>(bytes.size());
    // bin has no fix form, so even an empty value takes 0xc4 0x00.
    if (length <= 0xff) {
        put(0xc4);
        put_be(length, 1);
    } else if (length <= 0xffff) {
        put(0xc5);
        put_be(length, 2);
    } else {
        put(0xc6);
        put_be(length, 4);
    }
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

void Encoder::push_level() {
    if (depth_exceeded_) return;
    // The 1025th nested level sets the flag; after that push_level stops counting.
    if (++depth_ > kDepthLimit) depth_exceeded_ = true;
}

void Encoder::pop_level() noexcept {
    if (depth_ > 0) --depth_;
}

void Encoder::begin_array(std::uint32_t length) {
    push_level();
    if (!depth_exceeded_) put_length_header(length, 0x90, 16, 0xdc, 0xdd);
}

void Encoder::end_array() { pop_level(); }

void Encoder::begin_map(std::uint32_t pairs) {
    push_level();
    if (!depth_exceeded_) put_length_header(pairs, 0x80, 16, 0xde, 0xdf);
}

void Encoder::end_map() { pop_level(); }

void Encoder::begin_struct(std::uint32_t fields) {
    if (form_ == StructForm::Map) {
        begin_map(fields);
    } else {
        begin_array(fields);
    }
}

// In array form the name is dropped, so the order of the calls alone identifies each field.
void Encoder::field_name(std::string_view name) {
    if (form_ == StructForm::Map) write_str(name);
}

// Both forms pushed one level, so a single pop closes either one.
void Encoder::end_struct() { pop_level(); }

void Encoder::begin_counted_map() {
    push_level();
    // No header is written yet; this offset marks where the header will later go, in front of the
    // pairs.
    counted_map_starts_.push_back(buffer_.size());
}

void Encoder::end_counted_map(std::uint32_t pairs) {
    pop_level();
    const std::size_t start = counted_map_starts_.back();
    counted_map_starts_.pop_back();
    // Once the depth limit is hit, the pairs were not written and no header is added; the start is
    // still popped so the stack stays matched.
    if (depth_exceeded_) return;
    // Build the header at the end, then rotate it in front of the pairs.
    const std::size_t end = buffer_.size();
    put_length_header(pairs, 0x80, 16, 0xde, 0xdf);
    // With pairs at offsets 10 to 29 and a one-byte header at 30, the rotation moves the header to
    // 10 and the pairs to 11 through 30.
    std::rotate(buffer_.begin() + static_cast<std::ptrdiff_t>(start),
                buffer_.begin() + static_cast<std::ptrdiff_t>(end), buffer_.end());
}

// 0x81 is a fixmap header for one pair. No nesting level is pushed, so end_variant has nothing to
// undo.
void Encoder::begin_variant(std::string_view name) {
    if (depth_exceeded_) return;
    put(0x81);
    write_str(name);
}

void Encoder::end_variant() {}

}  // namespace meltova::mpk
