#pragma once

#include <cstddef>
#include <mutex>
#include <optional>

#include "utils/result.hpp"

namespace meltova::ordered_channel {

// The hand-out of a run's numbered segments: one number at a time, in list order, under one lock, until the list is
// exhausted or the run stops. A failure stops the run; of several, the one of the lowest-numbered segment is kept,
// so that the run reports the same segment whatever the timing, and a failure to start a worker ranks after them.
//
// Thread safety: every member may be called from any thread.
class SegmentCursor {
  public:
    explicit SegmentCursor(std::size_t count) noexcept : count_(count) {}

    // The next segment number; none once the list is exhausted or the run has stopped.
    std::optional<std::size_t> next();
    // Hands out nothing more, without an error of its own (the writer has ended and reports its own).
    void stop();
    // Records the failure of segment `number` and stops the run.
    void fail(std::size_t number, Report error);
    // Records that a worker could not start and stops the run.
    void fail_to_start(Report error);
    // The kept failure, once every worker has ended.
    std::optional<Report> take_failure();

  private:
    std::mutex mutex_;
    const std::size_t count_;
    std::size_t next_ = 0;
    bool stopped_ = false;
    std::size_t failed_number_ = 0;
    std::optional<Report> failure_;
};

}  // namespace meltova::ordered_channel
