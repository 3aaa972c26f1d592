#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "call/call_params.hpp"
#include "call/writer/call_writer.hpp"
#include "metrics/ml/predict.hpp"
#include "sequence/chunk_region.hpp"
#include "utils/result.hpp"

namespace meltova::call {

// Records per part a worker sends to the writer: small enough that a worker never holds much of a segment's output,
// large enough that the channel is taken a few times per segment only.
inline constexpr std::size_t kRecordsPerPart = 256;

// What the workers of one `call` run share: the numbered segments handed out one at a time in list order under one
// lock, the stop flag set by the first failed segment, and that segment's error.
//
// Thread safety: `next_segment`, `fail` and `stopped` may be called from any worker; the rest is read-only.
class SegmentRun {
  public:
    SegmentRun(std::span<const sequence::ChunkRegion> segments, const CallParams& params,
               const meltova::ml::MachineLearning& model) noexcept
        : segments_(segments), params_(params), model_(model) {}

    struct Item {
        std::size_t number;
        const sequence::ChunkRegion* segment;
    };
    // The next (number, segment) pair; none once the list is exhausted or the run has stopped.
    std::optional<Item> next_segment();
    // Records the error of a failed segment (the first one is kept) and stops the run.
    void fail(Report error);
    // Stops the run without an error of its own (the writer has gone and reports its own).
    void stop() noexcept;
    bool stopped() const noexcept { return stop_.load(std::memory_order_acquire); }
    // The run's outcome once every worker has ended: the first error, if any.
    Status outcome() &&;

    const CallParams& params() const noexcept { return params_; }
    const meltova::ml::MachineLearning& model() const noexcept { return model_; }

  private:
    std::span<const sequence::ChunkRegion> segments_;
    const CallParams& params_;
    const meltova::ml::MachineLearning& model_;
    std::mutex mutex_;
    std::size_t cursor_ = 0;
    std::optional<Report> error_;
    std::atomic<bool> stop_{false};
};

// The body of worker thread `worker`: takes segments until the list is exhausted or the run stops, and sends each
// segment's records in parts grouped by its number, the last part marked; a failed segment's parts end with the
// failure mark. The thread keeps its own readers (opened on its first segment) and, with `--gpu`, its own forks of
// the GPU forests; both end with the thread. The parts' vectors come from the worker's slot of `pool`, which the
// writer refills with the vectors it has written.
void run_worker(SegmentRun& run, RecordSender sender, RecordPool& pool, std::size_t worker);

}  // namespace meltova::call
