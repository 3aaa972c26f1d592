#include "bam/rewrite_worker.hpp"

#include <fmt/format.h>

#include "bam/rewrite_region.hpp"
#include "sequence/alignment_reader.hpp"
#include "sequence/region.hpp"

namespace meltova::bam {

namespace {

// The reader and buffers a worker thread keeps across its segments.
struct WorkerReaders {
    std::optional<sequence::AlignmentReader> alignments;
    RegionBuffers buffers;

    Status open(const RewriteRun& run) {
        if (alignments) return success();
        auto opened = run.sources().alignments.reopen();
        if (!opened.ok()) return std::move(opened).error().context("Failed to open BAM in worker thread");
        alignments.emplace(std::move(opened).value());
        return success();
    }
};

Result<bool> rewrite_region_parallel(WorkerReaders& readers, const RewriteRun& run, const RewriteRun::Item& item,
                                     const PartSink& sink) {
    MELTOVA_TRY(readers.open(run));
    return rewrite_region(*readers.alignments, run.sources().sites, *item.segment, run.mode(), item.last,
                          run.args().part_bytes, run.pool(), readers.buffers, sink)
        .with_context([&] {
            return fmt::format("Failed to process segment {} of {}", sequence::to_string(item.segment->region),
                               sequence::quoted_path(run.args().reader.bam_file));
        });
}

}  // namespace

std::optional<RewriteRun::Item> RewriteRun::next_segment() {
    const std::lock_guard lock(mutex_);
    if (error_ || cursor_ >= segments_.size()) return std::nullopt;
    const std::size_t number = cursor_++;
    return Item{number, &segments_[number], number + 1 == segments_.size()};
}

void RewriteRun::fail(Report error) {
    const std::lock_guard lock(mutex_);
    if (!error_) error_ = std::move(error);
}

Status RewriteRun::outcome() && {
    if (error_) return std::move(*error_);
    return success();
}

void run_rewrite_worker(RewriteRun& run, RecordSender sender) {
    WorkerReaders readers;
    while (const std::optional<RewriteRun::Item> item = run.next_segment()) {
        std::size_t part = 0;
        const PartSink sink = [&](RecordPart records, std::size_t bytes, bool last) {
            return sender.send({item->number, part++, last}, std::move(records), bytes);
        };
        auto sent = rewrite_region_parallel(readers, run, *item, sink);
        if (!sent.ok()) {
            run.fail(std::move(sent).error());
            // Stops the writer once it reaches this segment; it may have ended already.
            static_cast<void>(sender.send({item->number, part, true}, RecordPart{{}, 0, true}));
            return;
        }
        // A failed send means the writer has ended; it reports its own error when it is joined.
        if (!*sent) return;
    }
}

}  // namespace meltova::bam
