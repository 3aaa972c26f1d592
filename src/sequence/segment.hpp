#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "meltova-types/base.hpp"
#include "meltova-types/sequence_context.hpp"
#include "sequence/chunk_region.hpp"
#include "sequence/short_string.hpp"
#include "utils/result.hpp"

namespace meltova::sequence {

// A chunk with its reference bases. Index i of `seq` is the 0-based position `start + i`; the bytes are the FASTA's,
// upper-cased, not yet reduced to bases:
//
//   chunk [100, 105) of a longer contig, extra 2   seq  A C G T A C G   (positions 100..106)
//
// Thread safety: immutable once built; shared within one worker.
struct Segment {
    std::vector<std::uint8_t> seq;
    ShortString contig;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::uint64_t last_position = 0;
    std::uint64_t overlap_start = 0;
    std::uint64_t overlap_end = 0;

    static Segment from_chunk(const ChunkRegion& chunk, std::vector<std::uint8_t> seq);
    // The chunk this segment was built from.
    ChunkRegion chunk() const;

    // The bases at indices [from, to), both clamped to `seq`.
    Result<std::vector<types::Base>> sequence_slice(std::size_t from, std::size_t to) const;
    // The five reference bases around index `index` ("Failed to get self base!" past the end).
    Result<types::SequenceContext> context(std::size_t index) const {
        return types::SequenceContext::create(index, seq);
    }
};

}  // namespace meltova::sequence
