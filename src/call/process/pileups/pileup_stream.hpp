#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "call/pileup/mate_groups.hpp"
#include "call/pileup/name_buffer.hpp"
#include "call/pileup/pileup.hpp"
#include "call/pileup/pileup_column.hpp"
#include "call/pileup/pileup_read_filter.hpp"
#include "call/variant_calling/variant_calling_params.hpp"
#include "sequence/alignment_reader.hpp"
#include "sequence/segment.hpp"
#include "utils/hts_handles.hpp"
#include "utils/result.hpp"

namespace meltova::process {

// The pileups of one segment, pulled one column at a time from htslib's pileup engine, which reads the worker's
// alignment reader through the segment's read filter. Columns before the chunk's start are skipped; the column at
// the chunk's end (one past its last position, the following neighbour of that position) is the last one given.
//
//   chunk [100, 200)   columns 98 99 | 100 ... 199 200 | 201 ...
//                      skipped       | given           | not read
//
// A column whose pileup cannot be built is logged ("Failed to get pileup, skipping") and skipped. An error of the
// engine (a damaged or unsorted input) ends the stream with a report; later calls give the end.
//
// Thread safety: belongs to the worker whose alignment reader it reads; that reader stays positioned on this
// segment until the stream is dropped.
class PileupStream {
  public:
    // Creates the engine over `reader` with `max_coverage` as its per-position depth cap (without overlap detection
    // of its own), and the segment's mate groups unless overlapping mates are kept. A cap above 2147483647 fails with
    // "Maximum value for pileup depth is 2147483647 but {n} was provided".
    static Result<PileupStream> create(sequence::AlignmentReader& reader, pileup::PileupReadFilter filter,
                                       std::shared_ptr<const sequence::Segment> segment,
                                       const variant_calling::VariantCallingParams& params);

    // The next pileup in position order, nothing at the end, or the engine's error.
    Result<std::optional<pileup::Pileup>> next();

    // The next column in position order, collected into `into` (its accepted reads, reference base and context)
    // without building its pileup: true for a column, false at the end, or the engine's error. `into` may be any
    // scratch of the caller's, so that a column can be kept while the next one is read.
    Result<bool> next_column(pileup::PileupScratch& into);

    // Which columns need their reads: those whose reads show a base outside `plain_bases(pos)` (`allele_bit`), and
    // every column when that is empty.
    class ReadsWanted {
      public:
        virtual unsigned plain_bases(std::uint32_t pos) = 0;

      protected:
        ~ReadsWanted() = default;
    };
    // As `next_column`, but a column whose reads `wanted` does not need is only placed (`Pileup::place`): `into` holds
    // its position, reference base and context, and no reads.
    Result<bool> next_column(pileup::PileupScratch& into, ReadsWanted& wanted);
    // The pileup of a column that `next_column` collected.
    pileup::Pileup freeze(const pileup::PileupScratch& column) const {
        return pileup::Pileup::freeze(column, *segment_);
    }

  private:
    PileupStream(sequence::AlignmentReader& reader, pileup::PileupReadFilter filter,
                 std::shared_ptr<const sequence::Segment> segment, const variant_calling::VariantCallingParams& params);

    // What the engine's callbacks need; kept at a fixed address. `records` holds what the entries of each record in
    // the engine share, in the slot the record's entries carry; freed slots are reused. `mates` groups the records
    // by name unless overlapping mates are kept.
    struct Source {
        sequence::AlignmentReader* reader;
        pileup::PileupReadFilter filter;
        variant_calling::ReadMaskParams masks;
        variant_calling::QualityFilterParams quality;
        int failure = 0;  // the reader's error status, which the pileup engine does not pass on
        std::vector<pileup::RecordReads> records;
        std::vector<std::int64_t> free_slots;
        std::optional<pileup::MateGroups> mates;
    };
    static int read_record(void* data, bam1_t* record);
    static int enter_record(void* data, const bam1_t* record, bam_pileup_cd* cd);
    static int leave_record(void* data, const bam1_t* record, bam_pileup_cd* cd);
    Status collect(hts_pos_t pos, std::span<const bam_pileup1_t> entries, pileup::PileupScratch& into,
                   ReadsWanted* wanted);
    Result<bool> advance(pileup::PileupScratch& into, ReadsWanted* wanted);

    std::unique_ptr<Source> source_;
    std::shared_ptr<const sequence::Segment> segment_;
    variant_calling::VariantCallingParams params_;  // a copy: small, and the stream may outlive the caller's
    pileup::NameCollector names_;  // stays empty: the records' mate groups stand in for it
    pileup::PileupScratch scratch_;
    hts::BamPlpPtr engine_;
    bool done_ = false;
};

}  // namespace meltova::process
