/*
 * Computes which read starts a chunk owns and formats chunks for debug output.
 */
#include "sequence/chunk_region.hpp"

#include <limits>

#include <fmt/format.h>

namespace meltova::sequence {

ReadStarts own_read_starts(const ChunkRegion& chunk) noexcept {
    const std::uint64_t from = chunk.region.start + chunk.overlap_start;
    // The chunk that reaches the sequence's end owns every later start. For region [800, 1000)
    // with overlap_start 200 and last_position 1000, that is [1000, max); other chunks own [start
    // + overlap_start, end - overlap_end).
    if (chunk.region.end >= chunk.last_position) return {from, std::numeric_limits<std::uint64_t>::max()};
    return {from, chunk.region.end - chunk.overlap_end};
}

std::string debug_string(const ChunkRegion& chunk) {
    return fmt::format("ChunkRegion {{ region: {}, last_position: {}, overlap_start: {}, overlap_end: {} }}",
                       debug_string(chunk.region), chunk.last_position, chunk.overlap_start, chunk.overlap_end);
}

}  // namespace meltova::sequence
