#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "call/pileup/simple_read.hpp"
#include "meltova-types/codec/codec.hpp"

namespace meltova::pileup {

// The accepted reads of one position, frozen into an immutable array. Copies share the array through an atomic
// reference count, so copying a pileup or its record never copies reads; the array is freed with its last holder.
// An empty list holds no array at all. Serialised as an array of `SimpleRead`.
//
// Thread safety: immutable; copies may be used and released on any thread.
class SimpleReads {
  public:
    SimpleReads() noexcept = default;
    // Takes the reads over without copying them.
    explicit SimpleReads(std::vector<SimpleRead> reads);

    std::span<const SimpleRead> reads() const noexcept {
        return reads_ ? std::span<const SimpleRead>(*reads_) : std::span<const SimpleRead>();
    }
    std::size_t size() const noexcept { return reads_ ? reads_->size() : 0; }
    bool empty() const noexcept { return size() == 0; }
    const SimpleRead& operator[](std::size_t i) const noexcept { return (*reads_)[i]; }
    auto begin() const noexcept { return reads().begin(); }
    auto end() const noexcept { return reads().end(); }
    // True when both share one array (copies of one another).
    bool shares_with(const SimpleReads& other) const noexcept { return reads_ == other.reads_; }

    friend bool operator==(const SimpleReads& a, const SimpleReads& b) noexcept;

  private:
    std::shared_ptr<const std::vector<SimpleRead>> reads_;
};

// The reads as a list: "[SimpleRead { ... }, SimpleRead { ... }]".
std::string debug_string(const SimpleReads& reads);

}  // namespace meltova::pileup

template <>
struct meltova::mpk::Codec<meltova::pileup::SimpleReads> {
    static void encode(Encoder& encoder, const meltova::pileup::SimpleReads& reads);
    static DecodeStatus decode(Decoder& decoder, meltova::pileup::SimpleReads& out);
};
