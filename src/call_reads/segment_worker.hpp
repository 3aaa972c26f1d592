#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>

#include "bed/reader/meltova_bed_reader.hpp"
#include "call_reads/per_read_params.hpp"
#include "call_reads/process_region.hpp"
#include "call_reads/segment_rows.hpp"
#include "ordered_channel/receiver.hpp"
#include "sequence/chunk_region.hpp"
#include "sequence/readers.hpp"

namespace meltova::call_reads {

// The channel of `per-read`: the rows of each segment, sent under the segment's number.
using RowSender = ordered_channel::Sender<SegmentRows>;
using RowReceiver = ordered_channel::Receiver<SegmentRows>;

// The numbered segments of a run, handed out one at a time in list order under one lock, and the error of the first
// failed segment, which stops the run.
//
// Thread safety: `next`, `stop` and `fail` may be called from any thread; `outcome` once every worker has ended.
class SegmentQueue {
  public:
    explicit SegmentQueue(std::span<const sequence::ChunkRegion> segments) noexcept : segments_(segments) {}

    struct Item {
        std::size_t number;
        const sequence::ChunkRegion* segment;
    };
    // The next (number, segment) pair; none once the list is exhausted or the queue stopped.
    std::optional<Item> next();
    // Hands out nothing more.
    void stop();
    // Records the error of a failed segment (the first one is kept) and stops the queue.
    void fail(Report error);
    // The first error, if any.
    Status outcome() &&;

  private:
    std::span<const sequence::ChunkRegion> segments_;
    std::mutex mutex_;
    std::size_t cursor_ = 0;
    bool stopped_ = false;
    std::optional<Report> error_;
};

// What the workers of a run count across segments: the rows sent, the reads skipped for a stored sequence longer
// than `--max-read-length`, and the reads that reach past the end of their sequence.
//
// Thread safety: updated by every worker, read by the driver after they have ended.
struct ReadTally {
    std::atomic<std::uint64_t> rows{0};
    std::atomic<std::uint64_t> too_long{0};
    std::atomic<std::uint64_t> past_end{0};
};

// The inputs a worker thread opens on its first segment and keeps for its life: the readers and, with `--calls`,
// the calls BED.
struct WorkerInputs {
    std::optional<sequence::Readers> readers;
    std::optional<bed::MeltovaBedReader> calls;
};

// One segment from fetch to send, its rows read through the worker's `reads` and formatted on the worker, and sent
// with the bytes they hold as their weight. A failure (inputs that cannot be opened, a segment that cannot be
// processed) is returned under "Failed to process segment {region} of {bam}" and nothing is sent. The rows and the
// skipped reads are added to `tally`. A failed send means the writer has ended; the rows are dropped, since the
// writer reports its own error.
Status process_region_wrapper(WorkerInputs& inputs, RegionReads& reads, std::size_t number,
                              const sequence::ChunkRegion& segment, RowSender& sender, const PerReadParams& params,
                              ReadTally& tally);

// The body of one worker thread: takes segments from `queue` until it is exhausted or a segment fails, which fails
// the queue. The thread's inputs and scratch end with it.
void run_worker(SegmentQueue& queue, RowSender sender, const PerReadParams& params, ReadTally& tally);

}  // namespace meltova::call_reads
