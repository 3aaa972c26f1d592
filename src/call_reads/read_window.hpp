#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "bed/reader/meltova_bed_reader.hpp"
#include "sequence/chunk_region.hpp"
#include "sequence/readers.hpp"
#include "utils/result.hpp"

namespace meltova::call_reads {

// The reference window a segment's reads are compared with, kept as one mark byte per position: the C of a CpG
// (what an OT read shows), its G (what an OB read shows), and a de novo CpG call with its methylation. Index i is
// the 0-based position `start() + i`; the window is [segment start - 1, segment end + margin), clamped to the contig.
//
//   reference   A C G T C G G       calls   de novo at 6, methylated
//   marks       . T B . T B DM      (T: kTopCpg, B: kBottomCpg, D: kDenovo, M: kMethylated)
//
// A read looks its positions up by index; the buffer is kept from one load to the next.
//
// Thread safety: one worker's.
class ReadWindow {
  public:
    enum Mark : std::uint8_t { kTopCpg = 1, kBottomCpg = 2, kDenovo = 4, kMethylated = 8 };

    // Starts a segment: no bases yet, the contig ending at `contig_end`.
    void reset(std::uint64_t contig_end) noexcept;

    // Loads the marks of [lowered start, segment end + `margin`) and, with `calls`, the calls over them. A reference
    // sequence shorter than the alignment header says moves the contig's end to where its bases end. Errors: "Could
    // not fetch segment from BAM file" (reference), "Failed to convert segment region for querying calls", "Failed
    // to query calls BED file".
    Status load(const sequence::Readers& readers, bed::MeltovaBedReader* calls, const sequence::ChunkRegion& lowered,
                std::uint64_t segment_end, std::uint64_t margin);

    std::uint64_t start() const noexcept { return start_; }
    std::uint64_t end() const noexcept { return start_ + marks_.size(); }
    std::uint64_t size() const noexcept { return marks_.size(); }
    // Past this position a read has no reference.
    std::uint64_t contig_end() const noexcept { return contig_end_; }
    std::span<const std::uint8_t> marks() const noexcept { return marks_; }

  private:
    Status load_calls(bed::MeltovaBedReader& calls, const sequence::ShortString& contig);

    std::uint64_t start_ = 0;
    std::uint64_t contig_end_ = 0;
    std::vector<std::uint8_t> marks_;
};

}  // namespace meltova::call_reads
