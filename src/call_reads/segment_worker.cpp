/*
 * Runs the per-read workers: each worker thread takes numbered segments from a shared
 * `SegmentQueue`, opens its readers on its first segment and keeps them, reads every row of the
 * segment into one `SegmentRows`, adds its counts to the shared `ReadTally` and sends the rows
 * under the segment's number. The first segment that fails is recorded in the queue, which then
 * hands out nothing more, so the other workers end after their current segment; `outcome` reports
 * that error once all of them have ended.
 */
#include "call_reads/segment_worker.hpp"

#include <utility>

#include <fmt/format.h>

#include "sequence/region.hpp"
#include "utils/logging.hpp"

namespace meltova::call_reads {

namespace {

constexpr std::string_view kLogTarget = "meltova::call_reads";

// Opens the worker's inputs once and returns the cached readers afterwards. The readers are stored
// last, so their presence means the calls BED, when `--calls` is given, was opened too.
Result<sequence::Readers*> open_inputs(WorkerInputs& inputs, const PerReadParams& params) {
    if (inputs.readers) return &*inputs.readers;
    auto readers = params.segments.readers();
    if (!readers.ok()) return std::move(readers).error().context("Failed to open readers in worker thread");
    if (params.calls) {
        auto calls = bed::MeltovaBedReader::open(*params.calls);
        if (!calls.ok()) return std::move(calls).error().context("Failed to open calls BED file");
        inputs.calls.emplace(std::move(calls).value());
    }
    inputs.readers.emplace(std::move(readers).value());
    return &*inputs.readers;
}

}  // namespace

// The cursor moves under the lock, so each segment is handed out once, in list order, and its
// number is its index in the list.
std::optional<SegmentQueue::Item> SegmentQueue::next() {
    const std::lock_guard lock(mutex_);
    if (stopped_ || cursor_ >= segments_.size()) return std::nullopt;
    const std::size_t number = cursor_++;
    return Item{number, &segments_[number]};
}

void SegmentQueue::stop() {
    const std::lock_guard lock(mutex_);
    stopped_ = true;
}

// A later error is dropped; stopping only makes the next `next` return nothing, so segments
// already taken still finish.
void SegmentQueue::fail(Report error) {
    const std::lock_guard lock(mutex_);
    if (!error_) error_ = std::move(error);
    stopped_ = true;
}

// Takes no lock and moves the error out, so it must come after every worker has ended and be
// called once.
Status SegmentQueue::outcome() && {
    if (error_) return std::move(*error_);
    return success();
}

Status process_region_wrapper(WorkerInputs& inputs, RegionReads& reads, std::size_t number,
                              const sequence::ChunkRegion& segment, RowSender& sender, const PerReadParams& params,
                              ReadTally& tally) {
    MELTOVA_SPAN(Debug, "process_region_wrapper", log::kv("region", sequence::to_string(segment.region)));
    // Every failing step returns from this lambda, so a single place below wraps any error with
    // the segment and BAM path.
    Result<SegmentRows> region = [&]() -> Result<SegmentRows> {
        MELTOVA_TRY_ASSIGN(sequence::Readers * readers, open_inputs(inputs, params));
        MELTOVA_TRY(reads.start(*readers, inputs.calls ? &*inputs.calls : nullptr, segment));
        SegmentRows rows;
        // `reads.next` gives a null row at the end of the segment, which ends the loop.
        while (true) {
            MELTOVA_TRY_ASSIGN(const bed::PerRead* row, reads.next());
            if (row == nullptr) break;
            rows.append(*row);
        }
        return rows;
    }();
    if (!region.ok()) {
        return std::move(region).error().context(fmt::format("Failed to process segment {} of {}",
                                                             sequence::to_string(segment.region),
                                                             sequence::quoted_path(params.segments.bam_file)));
    }
    MELTOVA_DEBUG(fmt::format("Processed region with {} records", region->rows()), log::kv("records", region->rows()));
    // The tally is added to only after the whole segment succeeded, so a failed segment counts
    // nothing.
    tally.too_long += reads.too_long();
    tally.past_end += reads.past_end();
    tally.rows += region->rows();
    // The weight is read before the move below, since the moved-from rows would no longer hold
    // their bytes.
    const std::size_t bytes = region->held_bytes();
    // A failed send is ignored: it means the writer has ended and reports its own error.
    static_cast<void>(sender.send({number, std::move(region).value()}, bytes));
    return success();
}

// `inputs` and `reads` live as long as the thread, so readers and scratch are reused across its
// segments.
void run_worker(SegmentQueue& queue, RowSender sender, const PerReadParams& params, ReadTally& tally) {
    WorkerInputs inputs;
    RegionReads reads(params);
    while (const std::optional<SegmentQueue::Item> item = queue.next()) {
        if (Status done = process_region_wrapper(inputs, reads, item->number, *item->segment, sender, params, tally);
            !done.ok()) {
            // Stopping the queue makes every other worker end after its current segment; this
            // worker returns at once.
            queue.fail(std::move(done).error());
            return;
        }
    }
}

}  // namespace meltova::call_reads
