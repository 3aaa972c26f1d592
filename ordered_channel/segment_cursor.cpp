/*
 * Hands out segment numbers in order under one mutex until stopped, and keeps the lowest-numbered
 * failure until it is taken.
 */
#include "ordered_channel/segment_cursor.hpp"

#include <limits>
#include <utility>

namespace meltova::ordered_channel {

std::optional<std::size_t> SegmentCursor::next() {
    const std::lock_guard lock(mutex_);
    if (stopped_ || next_ >= count_) return std::nullopt;
    return next_++;
}

void SegmentCursor::stop() {
    const std::lock_guard lock(mutex_);
    stopped_ = true;
}

void SegmentCursor::fail(std::size_t number, Report error) {
    const std::lock_guard lock(mutex_);
    stopped_ = true;
    // Failures at 5 then 3 keep 3; at 3 then 5, or 3 twice, the first one stays.
    if (failure_ && failed_number_ <= number) return;
    failure_ = std::move(error);
    failed_number_ = number;
}

// The largest number ranks a start failure after any segment's failure.
void SegmentCursor::fail_to_start(Report error) { fail(std::numeric_limits<std::size_t>::max(), std::move(error)); }

std::optional<Report> SegmentCursor::take_failure() {
    const std::lock_guard lock(mutex_);
    return std::exchange(failure_, std::nullopt);
}

}  // namespace meltova::ordered_channel
