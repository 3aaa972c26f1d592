#pragma once

#include <cstdint>

#include "sequence/chunk_region.hpp"

namespace meltova::sequence {

// Whether `position` lies in the core of the chunk [start, end) with these overlaps: the positions the chunk alone
// reports.
constexpr bool in_core(std::uint64_t position, std::uint64_t start, std::uint64_t end, std::uint64_t overlap_start,
                       std::uint64_t overlap_end) noexcept {
    return start + overlap_start <= position && position < (end > overlap_end ? end - overlap_end : 0);
}
constexpr bool in_core(std::uint64_t position, const ChunkRegion& chunk) noexcept {
    return in_core(position, chunk.region.start, chunk.region.end, chunk.overlap_start, chunk.overlap_end);
}

}  // namespace meltova::sequence
