#pragma once

#include <memory>

#include "call/process/pileups/pileup_stream.hpp"
#include "call/require_tags/tag_requirement.hpp"
#include "call/variant_calling/variant_calling_params.hpp"
#include "sequence/chunk_region.hpp"
#include "sequence/readers.hpp"
#include "sequence/segment.hpp"
#include "utils/result.hpp"

namespace meltova::process {

// A segment ready for the per-position stages: its reference bases, shared with the stream, and its pileups.
struct SegmentPileups {
    std::shared_ptr<const sequence::Segment> segment;
    PileupStream pileups;
};

// Prepares the pileups of one chunk on the worker's readers: fetches the reference bases of the chunk and two bases
// beyond it, positions the alignment reader on [start, end + 1) of the chunk, and installs the read filter (flag
// masks, unpaired mode, `requirement`) and the depth cap. Nothing is read from the alignments until the stream is
// pulled. Failures: "Failed to fetch segment", "Could not fetch region `{region}` from BAM file", and the depth-cap
// error of `PileupStream::create`.
//
// Thread safety: uses `readers` exclusively until the stream is dropped.
Result<SegmentPileups> get_pileups(sequence::Readers& readers, const sequence::ChunkRegion& chunk,
                                   const variant_calling::VariantCallingParams& params,
                                   const require_tags::TagRequirement& requirement);

}  // namespace meltova::process
