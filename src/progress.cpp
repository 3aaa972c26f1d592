/*
 * Counts finished segments and turns that count into log lines. A process-wide atomic flag joins
 * the two kinds of caller: `on_progress_signal` or `request_progress` sets it from any context,
 * and the owning thread's next `segment_done` clears it and logs one progress line. Apart from
 * that, `segment_done` logs a single runtime estimate once enough segments and time have passed.
 * Both kinds of line take their numbers from `estimate`, formatted by `format_duration` and
 * `format_timestamp`. `register_signal_handler` wires up the signal route once per process.
 */
#include "progress.hpp"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include <fmt/format.h>
#include <time.h>

#include "utils/logging.hpp"
#include "utils/output_cleanup.hpp"

namespace meltova {
namespace {

constexpr std::string_view kLogTarget = "meltova::progress";

// Both thresholds must hold before the one runtime estimate is logged.
constexpr std::size_t kEstimateMinSegments = 50;
constexpr std::chrono::seconds kEstimateMinElapsed{5};

std::atomic<bool> print_requested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");

// Any value, including an empty one, counts as present and disables tracking.
bool ci_absent() { return std::getenv("CI") == nullptr; }

std::string format_percent(double percent) { return fmt::format("{:.1f}%", percent); }

std::uint64_t whole_seconds(std::chrono::nanoseconds duration) {
    // duration_cast truncates, so 2.9 s of time left shows as "2s".
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(duration).count());
}

}  // namespace

ProgressTracker::ProgressTracker(std::size_t total) : ProgressTracker(total, ci_absent(), ProgressClocks{}) {}

ProgressTracker::ProgressTracker(std::size_t total, bool enabled, ProgressClocks clocks)
    : clocks_(std::move(clocks)), start_(clocks_.monotonic()), total_(total), enabled_(enabled) {}

void ProgressTracker::segment_done() {
    if (!enabled_) return;
    ++done_;

    // The exchange clears the flag in the same step that reads it, so a request arriving meanwhile
    // is not lost. Several requests before the next segment still yield a single line.
    bool expected = true;
    if (print_requested.compare_exchange_strong(expected, false)) {
        const ProgressEstimate result = estimate();
        MELTOVA_INFO(fmt::format("{}/{} segments", done_, total_), log::kv("percent", format_percent(result.percent)),
                     log::kv("time_left", format_duration(whole_seconds(result.time_left))),
                     log::kv("done_at", format_timestamp(result.done_at)));
        // A segment that prints a progress line skips the estimate check; a later segment can
        // still log the estimate.
        return;
    }

    // The short-circuit reads the monotonic clock only once 50 segments are done and no estimate
    // has been logged yet.
    if (done_ >= kEstimateMinSegments && !estimate_logged_ &&
        std::chrono::duration_cast<std::chrono::seconds>(clocks_.monotonic() - start_) >= kEstimateMinElapsed) {
        estimate_logged_ = true;
        const ProgressEstimate result = estimate();
        MELTOVA_INFO("Runtime estimate", log::kv("time_left", format_duration(whole_seconds(result.time_left))),
                     log::kv("done_at", format_timestamp(result.done_at)));
    }
}

ProgressEstimate ProgressTracker::estimate() const {
    const double elapsed = std::chrono::duration<double>(clocks_.monotonic() - start_).count();
    ProgressEstimate result;
    // With a total of 0 the run counts as complete, which avoids dividing by zero.
    result.percent = total_ == 0 ? 100.0 : static_cast<double>(done_) / static_cast<double>(total_) * 100.0;
    const double remaining = total_ > done_ ? static_cast<double>(total_ - done_) : 0.0;
    // Assumes a constant rate per segment: 50 of 200 segments done in 10 s gives 0.2 s each, times
    // 150 remaining, so 30 s left. With nothing done yet the time left is 0.
    const double seconds_left = done_ == 0 ? 0.0 : remaining * (elapsed / static_cast<double>(done_));
    result.time_left = std::chrono::nanoseconds(static_cast<std::int64_t>(std::llround(seconds_left * 1e9)));
    // The finish time is the wall clock now plus the time left, converted to system_clock's
    // resolution.
    result.done_at = clocks_.utc() + std::chrono::duration_cast<std::chrono::system_clock::duration>(result.time_left);
    return result;
}

std::string format_duration(std::uint64_t seconds) {
    const std::uint64_t hours = seconds / 3600;
    const std::uint64_t minutes = seconds % 3600 / 60;
    const std::uint64_t rest = seconds % 60;
    // 3661 gives "1h 1m 1s" and 90061 gives "25h 1m 1s"; hours are never folded into days.
    if (seconds >= 3600) return fmt::format("{}h {}m {}s", hours, minutes, rest);
    if (seconds >= 60) return fmt::format("{}m {}s", minutes, rest);
    return fmt::format("{}s", rest);
}

std::string format_timestamp(std::chrono::system_clock::time_point time) {
    const auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch());
    // floor rather than truncation keeps the sub-second part in [0, 1 s) even for times before the
    // epoch.
    auto seconds = std::chrono::floor<std::chrono::seconds>(since_epoch);
    const auto nanos = (since_epoch - seconds).count();
    const time_t whole = static_cast<time_t>(seconds.count());
    tm utc{};
    gmtime_r(&whole, &utc);
    std::string text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", utc.tm_year + 1900, utc.tm_mon + 1,
                                   utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    if (nanos != 0) {
        // The fraction is padded to nine digits and its trailing zeros are dropped: 500000000 ns
        // becomes ".5". It is nonzero, so the loop stops before the string empties.
        std::string fraction = fmt::format("{:09}", nanos);
        while (fraction.back() == '0') fraction.pop_back();
        text += "." + fraction;
    }
    return text + "Z";
}

// Only a lock-free atomic store, so the handler does nothing unsafe inside a signal.
void on_progress_signal(int) { print_requested.store(true); }

void request_progress() { print_requested.store(true); }

void register_signal_handler() {
    static std::once_flag once;
    std::call_once(once, [] {
        // A request made before registration is discarded. The cleanup handler is installed before
        // progress requests are routed to `on_progress_signal`.
        print_requested.store(false);
        install_staged_output_cleanup();
        route_progress_requests(on_progress_signal);
    });
}

}  // namespace meltova
