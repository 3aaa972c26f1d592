#pragma once

#include <cstdint>
#include <string>

#include "meltova-types/codec/codec.hpp"
#include "sequence/short_string.hpp"
#include "utils/result.hpp"

namespace meltova::sequence {

// A stretch of one reference sequence, 0-based and half-open: [start, end).
//
// Thread safety: a value type.
struct Region {
    ShortString contig;
    std::uint64_t start = 0;
    std::uint64_t end = 0;

    friend bool operator==(const Region&, const Region&) = default;
};

// The same stretch 1-based with both ends inclusive, as region queries of the index library take it.
struct OneBasedRegion {
    ShortString contig;
    std::uint64_t first = 0;
    std::uint64_t last = 0;

    friend bool operator==(const OneBasedRegion&, const OneBasedRegion&) = default;
};

// [start + 1, end]. Fails for a start of the largest u64 ("start position overflowed when converting to 1-based")
// and for an end of 0 ("end position is too large for the 1-based region type"); chunks never have either.
Result<OneBasedRegion> to_one_based(const Region& region);

// The 1-based inclusive form: "chr1:100-200" for [99, 200) on chr1.
std::string to_string(const Region& region);
// "Region { contig: \"chr1\", start: 99, end: 200 }".
std::string debug_string(const Region& region);

}  // namespace meltova::sequence

template <>
struct meltova::mpk::Codec<meltova::sequence::Region> {
    using T = meltova::sequence::Region;
    static constexpr std::string_view expecting = "struct Region";
    static constexpr auto fields =
        std::make_tuple(mpk::field("contig", &T::contig), mpk::field("start", &T::start), mpk::field("end", &T::end));
};
