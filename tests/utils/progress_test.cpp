/*
 * Tests ProgressTracker, which counts finished segments against a total and logs under
 * meltova::progress. FakeClocks supplies steady and UTC clocks that move only through advance, so
 * percent, time left and finish time come out exact. A requested progress line, by SIGUSR1 or
 * request_progress, is written at the next segment. A one-time runtime estimate appears after
 * enough segments and time.
 */
#include "progress.hpp"

#include <csignal>
#include <memory>

#include <gtest/gtest.h>

#include "utils/log_config.hpp"

namespace meltova {
namespace {

using namespace std::chrono_literals;

// A clock pair that only moves when the test says so.
struct FakeClocks {
    // The lambdas handed to a tracker share this pointer, so they keep seeing advances made after
    // clocks() returns and stay valid even if this struct goes first.
    std::shared_ptr<std::chrono::nanoseconds> elapsed = std::make_shared<std::chrono::nanoseconds>(0);
    std::chrono::system_clock::time_point utc_start = std::chrono::system_clock::time_point(1'800'000'000s);

    ProgressClocks clocks() const {
        auto shared = elapsed;
        const auto base = utc_start;
        // The steady clock counts from its epoch and the UTC clock from utc_start, both moved by
        // the same elapsed time.
        return {
            [shared] { return std::chrono::steady_clock::time_point(*shared); },
            [shared, base] { return base + std::chrono::duration_cast<std::chrono::system_clock::duration>(*shared); }};
    }
    void advance(std::chrono::nanoseconds by) const { *elapsed += by; }
};

class Progress : public testing::Test {
  protected:
    void SetUp() override {
        log::reconfigure(log::LogConfig{log::Filter::from_base("warn,meltova=info"), false, false});
    }
    void TearDown() override { log::reconfigure(log::LogConfig{log::Filter::from_base("off"), false, false}); }

    template <class F>
    static std::string capture(F&& body) {
        testing::internal::CaptureStderr();
        body();
        return testing::internal::GetCapturedStderr();
    }
};

TEST(ProgressDuration, RendersHoursMinutesAndSeconds) {
    const struct {
        std::uint64_t seconds;
        const char* text;
    } cases[] = {{0, "0s"}, {59, "59s"}, {60, "1m 0s"}, {3599, "59m 59s"}, {3600, "1h 0m 0s"}, {90061, "25h 1m 1s"}};
    // Hours are not folded into days: 90061 s is 25 h, 1 min and 1 s.
    for (const auto& c : cases) EXPECT_EQ(format_duration(c.seconds), c.text);
}

// Trailing zeros of the nanosecond fraction are dropped, and a whole second has no fraction at
// all.
TEST(ProgressTimestamp, ShowsOnlyTheFractionDigitsNeeded) {
    const auto base = std::chrono::system_clock::time_point(1'800'000'000s);
    EXPECT_EQ(format_timestamp(base), "2027-01-15T08:00:00Z");
    EXPECT_EQ(format_timestamp(base + 500ms), "2027-01-15T08:00:00.5Z");
    EXPECT_EQ(format_timestamp(base + 1ns), "2027-01-15T08:00:00.000000001Z");
}

TEST_F(Progress, EstimatesThePercentAndTheTimeLeft) {
    FakeClocks fake;
    ProgressTracker tracker(3, true, fake.clocks());
    fake.advance(10s);
    tracker.segment_done();
    ProgressEstimate one = tracker.estimate();
    EXPECT_EQ(fmt::format("{:.1f}%", one.percent), "33.3%");
    // After 10 s for one of three segments, the two left take 10 s each, so 20 s remain and the
    // finish is 30 s after the start.
    EXPECT_EQ(one.time_left, 20s);
    EXPECT_EQ(one.done_at, fake.utc_start + 30s);
    tracker.segment_done();
    EXPECT_EQ(fmt::format("{:.1f}%", tracker.estimate().percent), "66.7%");
}

TEST_F(Progress, LogsTheRuntimeEstimateOnceAfterFiftySegmentsAndFiveSeconds) {
    FakeClocks fake;
    ProgressTracker tracker(100, true, fake.clocks());
    const std::string before = capture([&] {
        for (int i = 0; i < 49; ++i) tracker.segment_done();
        fake.advance(4900ms);
        tracker.segment_done();  // the 50th, too early
    });
    EXPECT_EQ(before, "");
    const std::string after = capture([&] {
        // At 5 s the 51st segment qualifies: 5 s × 49 / 51 ≈ 4.804 s left. This is logged in whole
        // seconds as 4s, with done_at 9.803921569 s after the start.
        fake.advance(100ms);
        tracker.segment_done();
        tracker.segment_done();
    });
    EXPECT_NE(
        after.find(" INFO meltova::progress: Runtime estimate time_left=4s done_at=2027-01-15T08:00:09.803921569Z"),
        std::string::npos)
        << after;
    // The next segment logs no second estimate.
    EXPECT_EQ(after.find("Runtime estimate", after.find("Runtime estimate") + 1), std::string::npos);
}

TEST_F(Progress, ASignalBeforeTheFirstSegmentGivesOneProgressLine) {
    register_signal_handler();
    FakeClocks fake;
    ProgressTracker tracker(8, true, fake.clocks());
    std::raise(SIGUSR1);
    // Two signals before any segment merge into one pending request, answered at the first
    // segment.
    std::raise(SIGUSR1);
    const std::string out = capture([&] {
        fake.advance(2s);
        tracker.segment_done();
        tracker.segment_done();
    });
    // One of 8 done after 2 s leaves 7 × 2 s = 14 s, finishing 16 s after the start. The second
    // segment logs nothing because the request was used up.
    EXPECT_NE(
        out.find(" INFO meltova::progress: 1/8 segments percent=12.5% time_left=14s done_at=2027-01-15T08:00:16Z"),
        std::string::npos)
        << out;
    EXPECT_EQ(out.find("2/8"), std::string::npos);
}

TEST_F(Progress, AProgressLineAtTheLastSegmentHasNoTimeLeft) {
    FakeClocks fake;
    ProgressTracker tracker(1, true, fake.clocks());
    request_progress();
    fake.advance(3s);
    const std::string out = capture([&] { tracker.segment_done(); });
    // At the last segment nothing remains, so time_left is 0s and done_at is the current time, 3 s
    // after the start.
    EXPECT_NE(out.find("1/1 segments percent=100.0% time_left=0s done_at=2027-01-15T08:00:03Z"), std::string::npos)
        << out;
}

TEST_F(Progress, ADisabledTrackerLogsNothingAndLeavesTheRequestPending) {
    FakeClocks fake;
    ProgressTracker disabled(60, false, fake.clocks());
    request_progress();
    const std::string out = capture([&] {
        fake.advance(10s);
        for (int i = 0; i < 60; ++i) disabled.segment_done();
    });
    EXPECT_EQ(out, "");
    // A disabled tracker does not even count segments, and the request stays pending until the
    // enabled tracker's first segment answers it.
    EXPECT_EQ(disabled.done(), 0u);
    ProgressTracker enabled(2, true, fake.clocks());
    EXPECT_NE(capture([&] { enabled.segment_done(); }).find("1/2 segments"), std::string::npos);
}

TEST(ProgressEnvironment, CiSetToAnEmptyValueDisablesTheTracker) {
    setenv("CI", "", 1);
    // The single-argument constructor reads CI from the environment: set even to an empty value,
    // it disables the tracker.
    EXPECT_FALSE(ProgressTracker(5).enabled());
    unsetenv("CI");
    EXPECT_TRUE(ProgressTracker(5).enabled());
}

}  // namespace
}  // namespace meltova
