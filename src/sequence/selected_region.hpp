#pragma once

#include <cstdint>

#include "sequence/short_string.hpp"

namespace meltova::sequence {

// One stretch of a reference sequence chosen for processing, before it is cut into chunks. 0-based and half-open
// like every region inside the program: a whole sequence of length N is [0, N); `--region c:S-E` is [S-1, E), so
// both the first and the last typed base are covered.
//
// Thread safety: a value type.
struct SelectedRegion {
    ShortString contig;
    std::uint64_t start = 0;  // first position, 0-based
    std::uint64_t end = 0;    // one past the last position
    std::uint64_t last = 0;   // length of the reference sequence

    friend bool operator==(const SelectedRegion&, const SelectedRegion&) = default;
};

}  // namespace meltova::sequence
