#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "meltova-types/codec/codec.hpp"

namespace meltova::sequence {

// An immutable UTF-8 text for contig names and FILTER identifiers: up to 23 bytes are held inline, so copying the
// usual names allocates nothing; a longer text is stored once on the heap and shared by every copy (atomic count).
// Serialised as a string.
//
// Thread safety: a value type; copies may live on different threads.
class ShortString {
  public:
    static constexpr std::size_t kInlineCapacity = 23;

    ShortString() noexcept = default;
    ShortString(std::string_view text);
    ShortString(const char* text) : ShortString(std::string_view(text)) {}
    ShortString(const std::string& text) : ShortString(std::string_view(text)) {}

    std::string_view view() const noexcept {
        return heap_ ? std::string_view(*heap_) : std::string_view(inline_.data(), size_);
    }
    operator std::string_view() const noexcept { return view(); }
    std::string str() const { return std::string(view()); }
    std::size_t size() const noexcept { return heap_ ? heap_->size() : size_; }
    bool empty() const noexcept { return size() == 0; }
    bool is_inline() const noexcept { return heap_ == nullptr; }

    friend bool operator==(const ShortString& a, const ShortString& b) noexcept { return a.view() == b.view(); }
    friend bool operator==(const ShortString& a, std::string_view b) noexcept { return a.view() == b; }
    friend bool operator==(const ShortString& a, const std::string& b) noexcept { return a.view() == b; }
    friend bool operator==(const ShortString& a, const char* b) noexcept { return a.view() == b; }
    friend std::strong_ordering operator<=>(const ShortString& a, const ShortString& b) noexcept {
        return a.view() <=> b.view();
    }

  private:
    std::shared_ptr<const std::string> heap_;
    std::uint8_t size_ = 0;
    std::array<char, kInlineCapacity> inline_{};
};

// The text in double quotes with quotes, backslashes and control characters escaped: "chr1".
std::string debug_string(const ShortString& text);

}  // namespace meltova::sequence

template <>
struct meltova::mpk::Codec<meltova::sequence::ShortString> {
    static void encode(Encoder& encoder, const meltova::sequence::ShortString& text) { encoder.write_str(text); }
    static DecodeStatus decode(Decoder& decoder, meltova::sequence::ShortString& out);
};
