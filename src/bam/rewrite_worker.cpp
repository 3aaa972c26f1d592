/*
 * Runs one segment for a worker. On the first call it opens the worker's own alignment reader by
 * reopening the shared one, then wraps the part output as a sink and hands the segment to
 * rewrite_region.
 */
#include "bam/rewrite_worker.hpp"

#include <utility>

namespace meltova::bam {

Status RewriteWorker::run(const sequence::ChunkRegion& segment, ordered_channel::PartOut<RecordPart>& out) {
    if (!alignments_) {
        auto opened = inputs_.alignments.reopen();
        if (!opened.ok()) return std::move(opened).error().context("Failed to open BAM in worker thread");
        alignments_.emplace(std::move(opened).value());
    }
    const PartSink sink{[&] { return out.take(); }, [&](RecordPart part, std::size_t bytes,
                                                        bool last) { return out.send(std::move(part), bytes, last); }};
    // Only the run's final segment keeps the reads placed at the sequence's end, so the segment's
    // index decides `last_segment`.
    const bool last_segment = out.segment() + 1 == inputs_.segments;
    // A false result means the writer has ended; it reports its own error.
    auto sent = rewrite_region(*alignments_, inputs_.sites, segment, inputs_.mode, last_segment,
                               inputs_.args.part_bytes, buffers_, sink);
    if (!sent.ok()) return std::move(sent).error();
    return success();
}

}  // namespace meltova::bam
