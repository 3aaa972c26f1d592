#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "sequence/chunk_region.hpp"
#include "sequence/selected_region.hpp"
#include "utils/result.hpp"

namespace meltova::sequence {

// The lazy cutting of selected regions into numbered, overlapping chunks. Each region [start, end) gives the cores
// [start, start+L), [start+L, start+2L), ... (the last one cut at `end`), each padded by up to O bases on both sides
// without leaving its region:
//
//   L = 4, O = 1, region [0, 10)     chunk 0  [0, 5)   core [0, 4)   overlap_start 0  overlap_end 1
//                                    chunk 1  [3, 9)   core [4, 8)   overlap_start 1  overlap_end 1
//                                    chunk 2  [7, 10)  core [8, 10)  overlap_start 1  overlap_end 0
//
// All sums saturate at the largest u64, so any option values give a finite list.
//
// Thread safety: a value type; one thread iterates it.
class SegmentChunks {
  public:
    // A `max_length` of 0 would never advance: refused with "Segment max length must be at least 1".
    static Result<SegmentChunks> create(std::vector<SelectedRegion> regions, std::uint64_t max_length,
                                        std::uint64_t overlap);

    // The next chunk in genome order, or nothing at the end.
    std::optional<ChunkRegion> next();
    // The remaining chunks; the index of a chunk in the list is its segment number.
    std::vector<ChunkRegion> collect();

    const std::vector<SelectedRegion>& regions() const noexcept { return regions_; }

  private:
    SegmentChunks(std::vector<SelectedRegion> regions, std::uint64_t max_length, std::uint64_t overlap);

    std::vector<SelectedRegion> regions_;
    std::size_t current_ = 0;
    std::uint64_t cursor_ = 0;
    std::uint64_t max_length_;
    std::uint64_t overlap_;
};

}  // namespace meltova::sequence
