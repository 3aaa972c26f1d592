#pragma once

#include <cstdint>
#include <optional>

#include "sequence/alignment_reader.hpp"
#include "sequence/chunk_region.hpp"
#include "sequence/fasta_reader.hpp"
#include "sequence/reader_params.hpp"
#include "sequence/segment.hpp"
#include "sequence/segment_chunks.hpp"
#include "utils/result.hpp"

namespace meltova::sequence {

// The open inputs of one thread: the reference, the alignments and a copy of the options that opened them. The
// driver opens one pair to list the segments; every worker opens its own on first use (`ThreadReaders`).
//
// Thread safety: one thread at a time; nothing is shared between pairs.
struct Readers {
    FastaReader fasta;
    AlignmentReader bam;
    ReaderParams params;

    // The chunks of every sequence of the alignment header, or of `params.region` as the header's names resolve it
    // (`RegionText::resolve`), as a lazy list. Fails before any chunk with the listing errors ("No regions found", a
    // region text that names no region or two, unknown chromosome, start or end past the sequence) and
    // for a `max_length` of 0.
    Result<SegmentChunks> segments(std::uint64_t max_length, std::uint64_t overlap) const;

    // The chunk with its reference bases [start, min(last_position, end + extra)). Fails with
    // "Failed to get region {region} from FASTA file" over the fetch error.
    Result<Segment> segment(const ChunkRegion& chunk, std::uint64_t extra) const;
};

// The readers of one worker thread, opened on first use and kept for the thread's life.
//
// Thread safety: belongs to one thread; the options it refers to must outlive it.
class ThreadReaders {
  public:
    explicit ThreadReaders(const ReaderParams& params) : params_(&params) {}

    // The open readers, opening them on the first call. A failed open is returned and tried again next time.
    Result<Readers*> get();

  private:
    const ReaderParams* params_;
    std::optional<Readers> readers_;
};

}  // namespace meltova::sequence
