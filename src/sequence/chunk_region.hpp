#pragma once

#include <cstdint>
#include <string>

#include "meltova-types/codec/codec.hpp"
#include "sequence/region.hpp"

namespace meltova::sequence {

// One unit of work: a chunk of a reference sequence with its overlap bases at each end. `region` covers the chunk
// including both overlaps; the core, which the chunk alone reports, is
// [region.start + overlap_start, region.end - overlap_end).
//
//   region   |ooo|cccccccccccccccc|ooo|
//             ^ overlap_start      ^ overlap_end (shared with the neighbouring chunks)
//
// `last_position` is the length of the reference sequence, used to clamp reference fetches.
//
// Thread safety: a value type.
struct ChunkRegion {
    Region region;
    std::uint64_t last_position = 0;
    std::uint64_t overlap_start = 0;
    std::uint64_t overlap_end = 0;

    friend bool operator==(const ChunkRegion&, const ChunkRegion&) = default;
};

// The read starts [from, to) that a chunk counts as its own: its core, and for the chunk that ends the sequence
// everything past the sequence's end too, so that every read placed on the sequence has one chunk.
struct ReadStarts {
    std::uint64_t from = 0;
    std::uint64_t to = 0;
};
ReadStarts own_read_starts(const ChunkRegion& chunk) noexcept;

// "ChunkRegion { region: Region { ... }, last_position: 250000, overlap_start: 0, overlap_end: 200 }".
std::string debug_string(const ChunkRegion& chunk);

}  // namespace meltova::sequence

template <>
struct meltova::mpk::Codec<meltova::sequence::ChunkRegion> {
    using T = meltova::sequence::ChunkRegion;
    static constexpr std::string_view expecting = "struct ChunkRegion";
    static constexpr auto fields =
        std::make_tuple(mpk::field("region", &T::region), mpk::field("last_position", &T::last_position),
                        mpk::field("overlap_start", &T::overlap_start), mpk::field("overlap_end", &T::overlap_end));
};
