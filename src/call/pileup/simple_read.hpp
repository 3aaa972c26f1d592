#pragma once

#include <cstdint>
#include <string>

#include "meltova-types/base.hpp"
#include "meltova-types/codec/codec.hpp"
#include "meltova-types/strand.hpp"

namespace meltova::pileup {

// Where a pileup base lies in its read: the 0-based offset in the stored sequence (soft clips included, counted in
// reference orientation) and the length of the stored sequence.
//
// Thread safety: a value type.
struct PositionInRead {
    std::uint32_t pos = 0;
    std::uint32_t read_length = 0;

    friend bool operator==(const PositionInRead&, const PositionInRead&) = default;
};

// One read at one position. `strand` is the strand of the source molecule (a read 2 takes its mate's direction);
// `reverse` and `second` are the record's own 0x10 and 0x80 bits; `matching_bases` and `indels` sum the whole
// alignment's CIGAR M and I+D lengths.
//
// Thread safety: a value type.
struct SimpleRead {
    types::Base base = types::Base::N;
    std::uint8_t qual = 0;
    std::uint8_t mapq = 0;
    types::Strand strand = types::Strand::Unknown;
    bool reverse = false;
    bool second = false;
    PositionInRead position;
    std::uint32_t matching_bases = 0;
    std::uint32_t indels = 0;

    friend bool operator==(const SimpleRead&, const SimpleRead&) = default;
};

// "PositionInRead { pos: 3, read_length: 100 }".
std::string debug_string(const PositionInRead& position);
// "SimpleRead { base: C, qual: 30, mapq: 60, strand: OT, reverse: false, second: false, position: ..., ... }".
std::string debug_string(const SimpleRead& read);

}  // namespace meltova::pileup

template <>
struct meltova::mpk::Codec<meltova::pileup::PositionInRead> {
    using T = meltova::pileup::PositionInRead;
    static constexpr std::string_view expecting = "struct PositionInRead";
    static constexpr auto fields =
        std::make_tuple(mpk::field("pos", &T::pos), mpk::field("read_length", &T::read_length));
};

template <>
struct meltova::mpk::Codec<meltova::pileup::SimpleRead> {
    using T = meltova::pileup::SimpleRead;
    static constexpr std::string_view expecting = "struct SimpleRead";
    static constexpr auto fields =
        std::make_tuple(mpk::field("base", &T::base), mpk::field("qual", &T::qual), mpk::field("mapq", &T::mapq),
                        mpk::field("strand", &T::strand), mpk::field("reverse", &T::reverse),
                        mpk::field("second", &T::second), mpk::field("position", &T::position),
                        mpk::field("matching_bases", &T::matching_bases), mpk::field("indels", &T::indels));
};
