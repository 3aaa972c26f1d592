#include "ordered_channel/segment_pipeline.hpp"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <mutex>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace meltova::ordered_channel {
namespace {

constexpr std::size_t kNoWorker = std::numeric_limits<std::size_t>::max();
constexpr std::size_t kPartWeight = 10;
constexpr std::int64_t kWeight = kPartWeight;

// A part: the values of one segment's piece, and the worker that filled it, which it keeps when it comes back.
struct TestPart {
    std::vector<int> values;
    std::size_t filled_by = kNoWorker;
};

// What the test workers and writer observe, shared between threads.
struct Observed {
    std::mutex mutex;
    std::vector<std::size_t> started;        // segment numbers, as workers took them
    std::atomic<std::size_t> sends{0};       // sends begun
    std::atomic<std::int64_t> in_flight{0};  // weight of the parts sent and not yet received
    std::atomic<std::int64_t> peak_in_flight{0};
    std::atomic<std::size_t> new_parts{0};  // parts taken that no worker had filled before
    std::atomic<std::size_t> finished{0};   // segments finished by their worker
};

// How one test run behaves: segments of `parts` parts each; a worker that fails at segment `fail_at` after its first
// part, a worker index whose `make_worker` fails, a writer that fails at segment `writer_fails_at`, and a segment
// held back until `hold_until_sends` sends have begun (or, with `hold_until_finished`, until every other segment was
// finished), so that the later segments complete first.
struct Behaviour {
    std::size_t parts = 3;
    std::optional<std::size_t> fail_at{};
    std::optional<std::size_t> unstartable_worker{};
    std::optional<std::size_t> writer_fails_at{};
    std::optional<std::size_t> held_segment{};
    std::size_t hold_until_sends = 0;
    bool hold_until_finished = false;
};

class TestWorker {
  public:
    TestWorker(std::size_t index, const Behaviour& behaviour, Observed& observed, std::size_t segments)
        : index_(index), behaviour_(behaviour), observed_(observed), segments_(segments) {}

    Status run(const int& segment, PartOut<TestPart>& out) {
        {
            const std::lock_guard lock(observed_.mutex);
            observed_.started.push_back(out.segment());
        }
        if (behaviour_.held_segment == out.segment()) hold();
        for (std::size_t part = 0; part < behaviour_.parts; ++part) {
            TestPart filled = out.take();
            if (filled.filled_by == kNoWorker) ++observed_.new_parts;
            filled.values.assign({segment, static_cast<int>(part)});
            filled.filled_by = index_;
            ++observed_.sends;
            observed_.sends.notify_all();
            if (!out.send(std::move(filled), kPartWeight, part + 1 == behaviour_.parts)) break;
            const std::int64_t now = observed_.in_flight += kWeight;
            std::int64_t peak = observed_.peak_in_flight.load();
            while (now > peak && !observed_.peak_in_flight.compare_exchange_weak(peak, now)) {
            }
            if (behaviour_.fail_at == out.segment()) return Report("the segment broke");
        }
        ++observed_.finished;
        observed_.finished.notify_all();
        return success();
    }

  private:
    void hold() {
        if (behaviour_.hold_until_finished) {
            for (std::size_t done = observed_.finished.load(); done + 1 < segments_; done = observed_.finished.load()) {
                observed_.finished.wait(done);
            }
            return;
        }
        for (std::size_t sends = observed_.sends.load(); sends < behaviour_.hold_until_sends;
             sends = observed_.sends.load()) {
            observed_.sends.wait(sends);
        }
    }

    std::size_t index_;
    const Behaviour& behaviour_;
    Observed& observed_;
    std::size_t segments_;
};

struct RunResult {
    Status status = success();
    std::vector<std::vector<int>> written;  // the parts' values in the order the writer got them
    Status complete = Report("the writer did not reach the end of the stream");
    std::vector<std::size_t> started;
    std::int64_t peak_in_flight = 0;
    std::size_t new_parts = 0;
};

RunResult run(std::size_t segment_count, std::size_t workers, std::size_t waiting_bytes, const Behaviour& behaviour,
              bool writer_thread = true) {
    std::vector<int> segments(segment_count);
    std::iota(segments.begin(), segments.end(), 0);
    PipelineShape shape;
    shape.workers = workers;
    shape.waiting_bytes = waiting_bytes;
    shape.kept_parts = 4;
    shape.worker_prefix = "test-worker-";
    if (!writer_thread) shape.writer_thread = std::nullopt;
    shape.failure_context = "Failed to process regions in parallel";
    shape.writer_context = "Error in writer thread";
    Observed observed;
    RunResult result;
    result.status = run_segments<TestPart>(
        std::span<const int>(segments), shape,
        [](const int& segment) { return "Failed to process segment " + std::to_string(segment); },
        [&](std::size_t index) -> Result<TestWorker> {
            if (behaviour.unstartable_worker == index) return Report("no readers for this thread");
            return TestWorker(index, behaviour, observed, segment_count);
        },
        [&](PartStream<TestPart>& parts) -> Status {
            while (const TestPart* part = parts.next()) {
                observed.in_flight -= kWeight;
                if (behaviour.writer_fails_at == parts.key().group) return Report("the disk is full");
                // A segment without parts of its own ends with an empty one.
                if (!part->values.empty()) result.written.push_back(part->values);
            }
            result.complete = parts.complete();
            return result.complete;
        });
    result.started = observed.started;
    std::sort(result.started.begin(), result.started.end());
    result.peak_in_flight = observed.peak_in_flight.load();
    result.new_parts = observed.new_parts.load();
    return result;
}

std::vector<std::vector<int>> every_part(std::size_t segments, std::size_t parts) {
    std::vector<std::vector<int>> out;
    for (std::size_t segment = 0; segment < segments; ++segment) {
        for (std::size_t part = 0; part < parts; ++part)
            out.push_back({static_cast<int>(segment), static_cast<int>(part)});
    }
    return out;
}

std::vector<std::size_t> numbers(std::size_t from, std::size_t to) {
    std::vector<std::size_t> out(to - from);
    std::iota(out.begin(), out.end(), from);
    return out;
}

constexpr std::size_t kRoomy = std::numeric_limits<std::size_t>::max();

struct OrderCase {
    const char* name;
    std::size_t workers;
    bool writer_thread;
    Behaviour behaviour;
};

class PipelineOrder : public testing::TestWithParam<OrderCase> {};

TEST_P(PipelineOrder, WritesEveryPartInSegmentOrderWhateverTheWorkersAndTheirTiming) {
    const OrderCase& param = GetParam();
    const RunResult result = run(12, param.workers, kRoomy, param.behaviour, param.writer_thread);
    ASSERT_TRUE(result.status.ok()) << result.status.error().one_line();
    EXPECT_EQ(result.written, every_part(12, param.behaviour.parts));
    EXPECT_EQ(result.started, numbers(0, 12));
}

INSTANTIATE_TEST_SUITE_P(
    SegmentPipeline, PipelineOrder,
    testing::Values(OrderCase{"OneWorker", 1, true, {}}, OrderCase{"EightWorkers", 8, true, {}},
                    // Segment 0 finishes last: every later part arrives before its turn.
                    OrderCase{"FirstSegmentLast", 4, true, {.held_segment = 0, .hold_until_finished = true}},
                    OrderCase{"CallingThreadWrites", 4, false, {.held_segment = 0, .hold_until_finished = true}},
                    OrderCase{"OnePartPerSegment", 3, true, {.parts = 1}},
                    OrderCase{"SegmentsWithoutParts", 3, true, {.parts = 0}}),
    [](const testing::TestParamInfo<OrderCase>& info) { return info.param.name; });

struct FailureCase {
    const char* name;
    std::size_t workers;
    Behaviour behaviour;
    std::vector<std::string> chain;
    std::size_t max_started;  // segments begun at most
};

class PipelineFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(PipelineFailure, StopsTheRunAndReportsTheFirstFailure) {
    const FailureCase& param = GetParam();
    // Little room, so that the workers cannot run far ahead of the failed segment before it fails.
    const RunResult result = run(40, param.workers, 2 * kPartWeight, param.behaviour);
    ASSERT_FALSE(result.status.ok());
    EXPECT_EQ(result.status.error().chain(), param.chain);
    EXPECT_LE(result.started.size(), param.max_started);
    // The writer never completes its outputs after a failure.
    EXPECT_FALSE(result.complete.ok());
}

INSTANTIATE_TEST_SUITE_P(
    SegmentPipeline, PipelineFailure,
    testing::Values(
        // The failed segment's mark stops the writer before its rest; no segment is handed out after it.
        FailureCase{"WorkerFailsMidway",
                    1,
                    {.fail_at = 5},
                    {"Failed to process regions in parallel", "Failed to process segment 5", "the segment broke"},
                    6},
        FailureCase{"WorkerFailsMidwayAmongMany",
                    4,
                    {.fail_at = 5},
                    {"Failed to process regions in parallel", "Failed to process segment 5", "the segment broke"},
                    12},
        FailureCase{"WriterFails",
                    4,
                    {.writer_fails_at = 2},
                    {"Error in writer thread", "the disk is full"},
                    // The workers stop once their sends fail.
                    40},
        FailureCase{"WorkerCannotStart",
                    1,
                    {.unstartable_worker = 0},
                    {"Failed to process regions in parallel", "Failed to create the worker thread pool",
                     "no readers for this thread"},
                    0}),
    [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST(SegmentPipeline, TheWriterSeesOnlyThePartsBeforeAFailedSegment) {
    const RunResult result = run(10, 1, kRoomy, {.fail_at = 3});
    ASSERT_FALSE(result.status.ok());
    std::vector<std::vector<int>> expected = every_part(3, 3);
    expected.push_back({3, 0});
    EXPECT_EQ(result.written, expected);
}

TEST(SegmentPipeline, TheLowestNumberedFailureWinsWhenSeveralSegmentsFail) {
    // Segment 0 fails only after segment 1 has failed: the report still names segment 0.
    std::vector<int> segments = {0, 1};
    PipelineShape shape;
    shape.workers = 2;
    shape.waiting_bytes = kRoomy;
    std::atomic<bool> second_failed{false};
    struct FailingWorker {
        std::atomic<bool>& second_failed;
        Status run(const int& segment, PartOut<TestPart>&) {
            if (segment == 1) {
                second_failed = true;
                second_failed.notify_all();
                return Report("second");
            }
            second_failed.wait(false);
            return Report("first");
        }
    };
    const Status status = run_segments<TestPart>(
        std::span<const int>(segments), shape, [](const int& segment) { return "segment " + std::to_string(segment); },
        [&](std::size_t) -> Result<FailingWorker> { return FailingWorker{second_failed}; },
        [](PartStream<TestPart>& parts) {
            while (parts.next() != nullptr) {
            }
            return parts.complete();
        });
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().chain(), (std::vector<std::string>{"segment 0", "first"}));
}

TEST(SegmentPipeline, AWriterThatEndsEarlyLetsEveryWaitingWorkerGo) {
    // Little room: the workers soon wait to send; the writer's failure must release them.
    const RunResult result = run(200, 6, 2 * kPartWeight, {.parts = 5, .writer_fails_at = 1});
    ASSERT_FALSE(result.status.ok());
    EXPECT_EQ(result.status.error().chain(), (std::vector<std::string>{"Error in writer thread", "the disk is full"}));
    EXPECT_LT(result.started.size(), 200u);
}

TEST(SegmentPipeline, HoldsTheWaitingPartsWithinTheByteBound) {
    constexpr std::size_t kBound = 20 * kPartWeight;
    // Segment 0 is held until the other five workers have filled the bound and each begun one more send, which waits.
    const Behaviour behaviour{.parts = 6, .held_segment = 0, .hold_until_sends = kBound / kPartWeight + 5};
    const RunResult result = run(60, 6, kBound, behaviour);
    ASSERT_TRUE(result.status.ok()) << result.status.error().one_line();
    EXPECT_EQ(result.written, every_part(60, 6));
    // Besides the bound only the part in turn passes; the writer may hold one more it has taken and not yet counted.
    EXPECT_LE(result.peak_in_flight, static_cast<std::int64_t>(kBound + 2 * kPartWeight));
    EXPECT_GE(result.peak_in_flight, static_cast<std::int64_t>(kBound / 2));
}

TEST(SegmentPipeline, RefillsWrittenPartsSoThatThePartsMadeFollowThoseInFlight) {
    // Two parts may wait; with the one in turn, the writer's and one per worker, some eight parts are alive at once.
    const RunResult result = run(50, 4, 2 * kPartWeight, {.parts = 4});
    ASSERT_TRUE(result.status.ok()) << result.status.error().one_line();
    EXPECT_EQ(result.written, every_part(50, 4));
    EXPECT_LE(result.new_parts, 16u);
}

// A recycler of three workers whose slots keep two parts each; a part is the number it was made with.
TEST(PartRecycler, TakesTheWorkersOwnPartsFirstThenAnothersThenANewOne) {
    PartRecycler<int> recycler(3, 2);
    recycler.give_back(0, 10);
    recycler.give_back(0, 11);
    recycler.give_back(0, 12);  // beyond the slot's two: freed
    recycler.give_back(2, 20);
    EXPECT_EQ(recycler.held(0), 2u);
    EXPECT_EQ(recycler.take(2), 20);
    EXPECT_EQ(recycler.take(2), 11);
    EXPECT_EQ(recycler.take(1), 10);
    EXPECT_EQ(recycler.take(0), 0);
    EXPECT_EQ(recycler.take(7), 0);  // no such worker
    for (std::size_t worker = 0; worker < 3; ++worker) EXPECT_EQ(recycler.held(worker), 0u);
}

}  // namespace
}  // namespace meltova::ordered_channel
