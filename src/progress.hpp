#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

namespace meltova {

// The clocks a tracker reads; replaceable so that estimates can be tested.
struct ProgressClocks {
    std::function<std::chrono::steady_clock::time_point()> monotonic = [] { return std::chrono::steady_clock::now(); };
    std::function<std::chrono::system_clock::time_point()> utc = [] { return std::chrono::system_clock::now(); };
};

struct ProgressEstimate {
    std::chrono::system_clock::time_point done_at;
    double percent = 0.0;
    std::chrono::nanoseconds time_left{0};
};

// Counts the finished segments of a run for its writer thread. Once per run, after 50 segments and 5 seconds, it logs
// a runtime estimate; after a progress request (the signal of `register_signal_handler`) the next finished segment
// logs a progress line. Disabled when the environment variable CI is set, even to an empty value.
//
// Thread safety: owned by one writer thread; only the request flag is shared with the signal handler.
class ProgressTracker {
  public:
    explicit ProgressTracker(std::size_t total);
    ProgressTracker(std::size_t total, bool enabled, ProgressClocks clocks);

    // Called by the writer thread after it has written the records of one segment.
    void segment_done();
    ProgressEstimate estimate() const;

    std::size_t done() const { return done_; }
    bool enabled() const { return enabled_; }

  private:
    ProgressClocks clocks_;
    std::chrono::steady_clock::time_point start_;
    std::size_t total_;
    std::size_t done_ = 0;
    bool enabled_;
    bool estimate_logged_ = false;
};

// Whole seconds as "59s", "1m 0s", "25h 1m 1s".
std::string format_duration(std::uint64_t seconds);

// A UTC time stamp: 2026-12-13T08:00:00.5Z, with as many fraction digits as needed (none for whole seconds).
std::string format_timestamp(std::chrono::system_clock::time_point time);

// Makes SIGUSR1 a progress request from now on, once per process (Linux has no SIGINFO); until then the program's
// signal handler ignores it (`install_staged_output_cleanup`).
void register_signal_handler();

// The handler: sets the request flag and nothing else.
void on_progress_signal(int signal);

// Sets the request flag as the signal handler does (for tests and for other triggers).
void request_progress();

}  // namespace meltova
