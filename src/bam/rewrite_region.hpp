#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "bam/record_pool.hpp"
#include "bam/rewrite_mode.hpp"
#include "bam/site_readers.hpp"
#include "sequence/alignment_reader.hpp"
#include "sequence/chunk_region.hpp"
#include "utils/hts_handles.hpp"
#include "utils/result.hpp"

namespace meltova::bam {

// Takes the records of a segment part by part, in order: the part, the bytes its records hold, and whether it is the
// segment's last (which may be empty). False when no more parts are wanted.
using PartSink = std::function<bool(RecordPart part, std::size_t bytes, bool last)>;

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
                            std::size_t part_bytes, RecordPool& pool, RegionBuffers& buffers, const PartSink& sink);

// Annotates a read placed on no reference sequence as `rewrite_region` annotates a read without call sites.
// Errors: "failed to rewrite record" over the tag error.
Status rewrite_unplaced(bam1_t* record, RewriteMode mode);

}  // namespace meltova::bam
