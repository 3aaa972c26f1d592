/*
 * Converts between a chunk and a segment that carries the chunk's reference bytes, and reads bases
 * out of those bytes by index.
 */
#include "sequence/segment.hpp"

#include <algorithm>

#include "utils/report_hook.hpp"

namespace meltova::sequence {

Segment Segment::from_chunk(const ChunkRegion& chunk, std::vector<std::uint8_t> seq) {
    return Segment{std::move(seq),      chunk.region.contig, chunk.region.start, chunk.region.end,
                   chunk.last_position, chunk.overlap_start, chunk.overlap_end};
}

ChunkRegion Segment::chunk() const {
    return ChunkRegion{Region{contig, start, end}, last_position, overlap_start, overlap_end};
}

Result<std::vector<types::Base>> Segment::sequence_slice(std::size_t from, std::size_t to) const {
    // Clamping turns an out-of-range index into an empty or shortened slice rather than a failure:
    // with 7 bytes, [5, 20) gives indices 5 and 6, and [10, 9) gives nothing.
    from = std::min(from, seq.size());
    to = std::min(to, seq.size());
    // Reached only when `from` still exceeds `to` after clamping, e.g. (6, 3).
    if (to < from) return Report("Segment slice ends before it starts").note(bug_report_note());
    std::vector<types::Base> bases;
    bases.reserve(to - from);
    for (std::size_t i = from; i < to; ++i) bases.push_back(types::base_from_byte(seq[i]));
    return bases;
}

}  // namespace meltova::sequence
