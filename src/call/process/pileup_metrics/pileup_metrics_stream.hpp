#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "call/pileup/pileup.hpp"
#include "call/process/pileups/pileup_stream.hpp"
#include "metrics/pileup_metrics.hpp"
#include "metrics/sliding_entropy.hpp"
#include "sequence/segment.hpp"
#include "utils/result.hpp"

namespace meltova::process {

// The per-pileup step of the metrics stage: the record of a pileup with the entropy of the reference window around
// its position. Positions must come in increasing order so that the window moves incrementally; a failed pileup
// leaves the window as it was.
//
// Ownership: borrows the segment's reference bases, which must outlive it. Thread safety: belongs to one worker.
class PileupMetricsStage {
  public:
    explicit PileupMetricsStage(const sequence::Segment& segment) noexcept : entropy_(segment.seq) {}

    // The record, or the report of its failure under "Failed to calculate pileup metrics", of kind
    // `PositionFailed`.
    Result<metrics::PileupMetrics> step(pileup::Pileup pileup);
    // The same record built at the end of `records`; a failure leaves `records` as it was.
    Status step_into(pileup::Pileup pileup, std::vector<metrics::PileupMetrics>& records);

  private:
    // Sets the entropy of the record's window.
    Status add_entropy(metrics::PileupMetrics& record);

    metrics::SlidingEntropy entropy_;
};

// The metrics stage of one segment: pulls pileups from the segment's pileup stream and yields, in position order,
// one result per pileup, a record or the report of its failure. An error of the pileup stream itself is yielded as
// the last item. Lazy: holds one record at a time.
//
// Thread safety: belongs to the worker that owns the pileup stream.
class PileupMetricsStream {
  public:
    PileupMetricsStream(PileupStream pileups, std::shared_ptr<const sequence::Segment> segment);

    // The next result; none at the end.
    std::optional<Result<metrics::PileupMetrics>> next();

  private:
    PileupStream pileups_;
    std::shared_ptr<const sequence::Segment> segment_;  // keeps the bases of `stage_` alive
    PileupMetricsStage stage_;
    bool done_ = false;
};

// Sets up the metrics stage over a segment's pileup stream (inside the INFO span "calculate_pileup_metrics").
PileupMetricsStream calculate_pileup_metrics(PileupStream pileups, std::shared_ptr<const sequence::Segment> segment);

}  // namespace meltova::process
