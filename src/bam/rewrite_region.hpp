#pragma once

#include <vector>

#include "bam/rewrite_mode.hpp"
#include "bed/reader/meltova_bed_reader.hpp"
#include "sequence/alignment_reader.hpp"
#include "sequence/chunk_region.hpp"
#include "sequence/fasta_reader.hpp"
#include "utils/hts_handles.hpp"
#include "utils/result.hpp"

namespace meltova::bam {

// The output records of one segment of a BAM rewrite: every read that starts in [start, end) of the chunk (in the
// last segment of the run also those starting at its end), in file order, annotated at the call sites of the calls
// BED that lie in the chunk. `Standard` turns converted bases at call sites back into C/G and adds MM/ML; `Legacy`
// adds XR/XG/XM to every read.
//
// Errors fail the whole segment: the region cannot be fetched or queried, the context bases cannot be read, or a
// read cannot be annotated ("failed to rewrite record", for example when it already carries one of the tags).
Result<std::vector<hts::Bam1Ptr>> rewrite_region(sequence::AlignmentReader& alignments, bed::MeltovaBedReader& calls,
                                                 const sequence::FastaReader& fasta, const sequence::ChunkRegion& chunk,
                                                 RewriteMode mode, bool last_segment);

}  // namespace meltova::bam
