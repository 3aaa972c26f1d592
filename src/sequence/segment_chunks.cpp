/*
 * Walks the selected regions with a cursor at the start of the next core, yielding one padded
 * chunk per call of next until the cursor has passed the end of the last region; collect drains
 * whatever is left into a list.
 */
#include "sequence/segment_chunks.hpp"

#include <algorithm>
#include <limits>
#include <utility>

namespace meltova::sequence {

namespace {

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) noexcept {
    return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Clamps at 0, so a cursor closer than O to position 0 pads back only to 0 before the region's
// start also bounds it.
std::uint64_t saturating_sub(std::uint64_t a, std::uint64_t b) noexcept { return b > a ? 0 : a - b; }

}  // namespace

Result<SegmentChunks> SegmentChunks::create(std::vector<SelectedRegion> regions, std::uint64_t max_length,
                                            std::uint64_t overlap) {
    if (max_length == 0) return Report("Segment max length must be at least 1");
    return SegmentChunks(std::move(regions), max_length, overlap);
}

SegmentChunks::SegmentChunks(std::vector<SelectedRegion> regions, std::uint64_t max_length, std::uint64_t overlap)
    : regions_(std::move(regions)), max_length_(max_length), overlap_(overlap) {
    // With no regions the cursor stays 0 and next() returns nothing at once.
    if (!regions_.empty()) cursor_ = regions_.front().start;
}

std::optional<ChunkRegion> SegmentChunks::next() {
    // Skips every region the cursor has reached or passed, including empty ones with start >= end,
    // and resets the cursor to each new region's start.
    while (current_ < regions_.size() && cursor_ >= regions_[current_].end) {
        ++current_;
        if (current_ < regions_.size()) cursor_ = regions_[current_].start;
    }
    if (current_ >= regions_.size()) return std::nullopt;

    const SelectedRegion& region = regions_[current_];
    const std::uint64_t core_end = std::min(saturating_add(cursor_, max_length_), region.end);
    const std::uint64_t chunk_start = std::max(saturating_sub(cursor_, overlap_), region.start);
    const std::uint64_t chunk_end =
        std::min(saturating_add(saturating_add(cursor_, max_length_), overlap_), region.end);
    // With L = 4, O = 1, region [0, 10) and cursor 4: core_end 8, chunk [3, 9), overlap_start 4 -
    // 3 = 1, overlap_end 9 - 8 = 1.
    ChunkRegion chunk{Region{region.contig, chunk_start, chunk_end}, region.last, cursor_ - chunk_start,
                      chunk_end - core_end};
    // The cursor may step past the region's end; the loop above then moves on, and a cursor
    // saturated at the largest u64 is >= every end, so the walk stops.
    cursor_ = saturating_add(cursor_, max_length_);
    return chunk;
}

std::vector<ChunkRegion> SegmentChunks::collect() {
    std::vector<ChunkRegion> chunks;
    while (auto chunk = next()) chunks.push_back(std::move(*chunk));
    return chunks;
}

}  // namespace meltova::sequence
