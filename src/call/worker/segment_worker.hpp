#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include "call/call_params.hpp"
#include "call/process/segment_stages/process_region.hpp"
#include "call/writer/record_formatter.hpp"
#include "metrics/ml/predict.hpp"
#include "ordered_channel/segment_pipeline.hpp"
#include "sequence/chunk_region.hpp"
#include "sequence/readers.hpp"
#include "utils/result.hpp"

namespace meltova::call {

// Records per part a worker sends to the writer: small enough that a worker never holds much of a segment's output,
// large enough that the channel is taken a few times per segment only.
inline constexpr std::size_t kRecordsPerPart = 256;

// The worker of one `call` thread: runs each segment it is given from fetch to send, its records formatted for the
// outputs with its own formatter and going to the writer in parts of `kRecordsPerPart` records as they come. It keeps
// its own readers (opened on its first segment) and, with
// `--gpu`, its own forks of the GPU forests; both end with it. The reads of its segments that reach past the end of
// their sequence are added to `past_end`.
//
// Thread safety: belongs to one worker thread; the parameters and the model are shared read-only.
class SegmentWorker {
  public:
    SegmentWorker(const CallParams& params, const meltova::ml::MachineLearning& model,
                  std::atomic<std::uint64_t>& past_end, RecordFormatter formatter)
        : params_(params),
          model_(model),
          past_end_(past_end),
          readers_(params.segments),
          formatter_(std::move(formatter)) {}

    // Errors: "Failed to open readers in worker thread" over the cause, or the failure of `get_pileups`, of the
    // segment's stages or of the formatting of a record.
    Status run(const sequence::ChunkRegion& segment, ordered_channel::PartOut<FormattedPart>& out);

  private:
    void fork_gpu_forests();

    const CallParams& params_;
    const meltova::ml::MachineLearning& model_;
    std::atomic<std::uint64_t>& past_end_;
    sequence::ThreadReaders readers_;
    std::optional<meltova::ml::GpuMeltovaModel> gpu_forks_;
    bool gpu_forked_ = false;
    process::segment_stages::SegmentScratch scratch_;
    RecordFormatter formatter_;
};

}  // namespace meltova::call
