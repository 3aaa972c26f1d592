#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "bam/rewrite_mode.hpp"
#include "bam/site_readers.hpp"
#include "sequence/alignment_reader.hpp"
#include "sequence/chunk_region.hpp"
#include "utils/hts_handles.hpp"
#include "utils/result.hpp"

namespace meltova::bam {

// One part of a segment's records in output order: the first `count` of `records`; the records after them are
// spare ones kept for reuse, so that the records and their data buffers are reused instead of allocated per read.
struct RecordPart {
    std::vector<hts::Bam1Ptr> records;
    std::size_t count = 0;
    std::uint64_t past_end = 0;  // on a segment's last part: its reads that reach past the end of their sequence
};

// Where the records of a segment go part by part, in order: `take` gives a part to fill (a written one, whose records
// are kept as spares, or a new one), and `send` takes the filled part, the bytes its records hold, and whether it is
// the segment's last (which may be empty), and returns false when no more parts are wanted.
struct PartSink {
    std::function<RecordPart()> take;
    std::function<bool(RecordPart part, std::size_t bytes, bool last)> send;
};

// The buffers one worker reuses for every segment it rewrites (call sites and reference bases of the stretch around
// its reads, the rows of a calls query, per-read scratch), so that segments allocate nothing new once the worker has
// rewritten one as dense.
//
// Thread safety: belongs to one thread.
class RegionBuffers {
  public:
    struct State;

    RegionBuffers();
    ~RegionBuffers();
    RegionBuffers(RegionBuffers&&) noexcept;
    RegionBuffers& operator=(RegionBuffers&&) noexcept;

    State& state() noexcept { return *state_; }

  private:
    std::unique_ptr<State> state_;
};

// The output records of one segment of a BAM rewrite: every read that starts in [start, end) of the chunk (in the
// last segment of the run also those starting at its end), in file order, annotated at the call sites of the calls
// BED that the reads cover, also past the chunk's end, so that the annotation does not depend on the segmentation.
// `Standard` turns converted bases at call sites back into C/G, adds MM/ML and recomputes the NM and MD tags of the
// reads it changes; `Legacy` adds XR/XG/XM to every read.
//
// The call sites and bases come from `sites`. The records go to `sink` as they are annotated, in parts taken from
// `pool` that close once they hold `part_bytes` (at least one record each), so that a segment's records are never
// all held at once. False when the sink stopped them. The call sites, bases and scratch live in `buffers`.
//
// Errors fail the whole segment: the region cannot be fetched or queried, the reference bases cannot be read, or a
// read cannot be annotated ("failed to rewrite record", for example when it already carries one of the tags).
Result<bool> rewrite_region(sequence::AlignmentReader& alignments, SiteReaders& sites,
                            const sequence::ChunkRegion& chunk, RewriteMode mode, bool last_segment,
                            std::size_t part_bytes, RegionBuffers& buffers, const PartSink& sink);

// Annotates a read placed on no reference sequence as `rewrite_region` annotates a read without call sites.
// Errors: "failed to rewrite record" over the tag error.
Status rewrite_unplaced(bam1_t* record, RewriteMode mode);

}  // namespace meltova::bam
