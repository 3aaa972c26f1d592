#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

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
    // of its own), and the segment's name buffer unless overlapping mates are kept. A cap above 2147483647 fails with
    // "Maximum value for pileup depth is 2147483647 but {n} was provided".
    static Result<PileupStream> create(sequence::AlignmentReader& reader, pileup::PileupReadFilter filter,
                                       std::shared_ptr<const sequence::Segment> segment,
                                       const variant_calling::VariantCallingParams& params);

    // The next pileup in position order, nothing at the end, or the engine's error.
    Result<std::optional<pileup::Pileup>> next();

  private:
    PileupStream(sequence::AlignmentReader& reader, pileup::PileupReadFilter filter,
                 std::shared_ptr<const sequence::Segment> segment, const variant_calling::VariantCallingParams& params);

    // What the engine's read callback needs; kept at a fixed address.
    struct Source {
        sequence::AlignmentReader* reader;
        pileup::PileupReadFilter filter;
        int failure = 0;  // the reader's error status, which the pileup engine does not pass on
    };
    static int read_record(void* data, bam1_t* record);
    Result<pileup::Pileup> build(hts_pos_t pos, std::span<const bam_pileup1_t> entries);

    std::unique_ptr<Source> source_;
    std::shared_ptr<const sequence::Segment> segment_;
    variant_calling::VariantCallingParams params_;  // a copy: small, and the stream may outlive the caller's
    pileup::NameCollector names_;
    pileup::PileupScratch scratch_;
    hts::BamPlpPtr engine_;
    bool done_ = false;
};

}  // namespace meltova::process
