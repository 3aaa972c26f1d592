#include "sequence/chunk_region.hpp"

#include <fmt/format.h>

namespace meltova::sequence {

std::string debug_string(const ChunkRegion& chunk) {
    return fmt::format("ChunkRegion {{ region: {}, last_position: {}, overlap_start: {}, overlap_end: {} }}",
                       debug_string(chunk.region), chunk.last_position, chunk.overlap_start, chunk.overlap_end);
}

}  // namespace meltova::sequence
