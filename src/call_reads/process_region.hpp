#pragma once

#include <cstdint>
#include <vector>

#include <htslib/sam.h>

#include "bed/per_read/per_read.hpp"
#include "bed/reader/meltova_bed_reader.hpp"
#include "call/pileup/pileup_read_filter.hpp"
#include "call_reads/per_read_params.hpp"
#include "call_reads/read_window.hpp"
#include "meltova-types/strand.hpp"
#include "sequence/chunk_region.hpp"
#include "sequence/readers.hpp"
#include "utils/hts_handles.hpp"
#include "utils/result.hpp"

namespace meltova::call_reads {

// The rows of one segment, the number of its reads skipped for a stored sequence longer than `max_read_length`, and
// the number of its reads that reach past the end of their sequence.
struct RegionRows {
    std::vector<bed::PerRead> rows;
    std::uint64_t too_long = 0;
    std::uint64_t past_end = 0;
};

// The per-read rows of the reads that start in one segment, one at a time in the order the alignment file yields
// them, through buffers that one worker keeps from segment to segment: the reference window, the BAM record and the
// row, whose position lists are cleared for each read and never shrunk.
//
// A read is taken when its start lies in [segment start, segment end) (so each read belongs to exactly one
// segment), it passes the flag masks (pairing bits ignored with `unpaired`), its mapping quality reaches `min_mapq`
// and its stored sequence is at most `max_read_length` long (longer ones are counted in `too_long`). Its aligned
// bases are compared with the reference window [segment start - 1, segment end + `segment_overlap`), clamped to
// the contig, which grows (with the calls) when a read covers more; bases past the contig's end are passed over:
//
//   reference   . . C G . . C G . .        OT read: the C of each CpG; T modified, C unmodified, else SNP
//   OT read         T G     C G            -> mod_cpgs {p(2)}, unmod_cpgs {p(6)}
//   OB read           A       G            OB read: the G of each CpG; A modified, G unmodified, else SNP
//
// p(x) is the read's SEQ index, less its leading soft clip unless `count_clipped`. With `calls`, positions on de
// novo CpG calls go to `mod_denovos` or `unmod_denovos` by the call's methylation, whatever the read's strand. A row
// is kept when it has a CpG or with `all_reads`.
//
// Errors fail the whole segment: "Could not fetch segment from BAM file" (reference), "Could not fetch region `...`
// from BAM file" (alignments), "Failed to convert segment region for querying calls", "Failed to query calls BED
// file", "Failed to read BAM record", and "Failed to read record" over the error of one read (a leading hard clip
// without `count_clipped`).
//
//   RegionReads reads(params);
//   MELTOVA_TRY(reads.start(readers, calls, segment));
//   while (true) {
//       MELTOVA_TRY_ASSIGN(const bed::PerRead* row, reads.next());
//       if (row == nullptr) break;
//       ...
//   }
//
// Thread safety: one worker's; uses that worker's readers only.
class RegionReads {
  public:
    explicit RegionReads(const PerReadParams& params);

    // Loads the segment's reference window (and calls) and positions `readers` on its reads. `readers` and `calls`
    // must outlive the reading of the segment.
    Status start(sequence::Readers& readers, bed::MeltovaBedReader* calls, const sequence::ChunkRegion& segment);

    // The row of the next kept read of the started segment, valid until the next call; nullptr after the last read.
    Result<const bed::PerRead*> next();

    // The segment's reads skipped so far for a stored sequence longer than `max_read_length`.
    std::uint64_t too_long() const noexcept { return too_long_; }
    // The segment's reads read so far that reach past the end of their sequence; their bases beyond it are passed
    // over, and a read placed wholly past it gives no row.
    std::uint64_t past_end() const noexcept { return readers_->bam.past_end(); }

  private:
    Status fill_row(const bam1_t& record, std::uint64_t reference_length);
    Status walk_aligned_bases(const bam1_t& record, types::Strand strand, std::uint64_t clip);

    const PerReadParams* params_;
    pileup::PileupReadFilter filter_;
    sequence::Readers* readers_ = nullptr;
    bed::MeltovaBedReader* calls_ = nullptr;
    sequence::ChunkRegion segment_;
    sequence::ChunkRegion lowered_;
    std::uint64_t margin_ = 0;
    std::uint64_t too_long_ = 0;
    ReadWindow window_;
    hts::Bam1Ptr record_;
    bed::PerRead row_;
};

// All rows of one segment at once, through a `RegionReads` of its own.
//
// Thread safety: uses the calling worker's readers only.
Result<RegionRows> process_region(sequence::Readers& readers, bed::MeltovaBedReader* calls,
                                  const sequence::ChunkRegion& segment, const PerReadParams& params);

}  // namespace meltova::call_reads
