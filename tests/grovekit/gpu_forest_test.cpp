/*
 * Runs GPU forests built from flat forests and checks their batch means against the flat forest's
 * CPU predict, either within kTolerance or exactly. A probe with GpuContext::create lets tests
 * skip where no Vulkan adapter exists and fail on any other set-up error. A batch goes through
 * predict_submit, which gives a handle (or nothing for zero rows), and then collect on that
 * handle; a forest refuses a second submit while a handle is outstanding. The tests cover unified
 * and staged memory, row layouts, time-outs and dropped handles, forks used from threads, the walk
 * rule for equal and NaN features, the capacity cap, misuse errors, the set-up report and error
 * texts.
 */
#include "grovekit/gpu/gpu_forest.hpp"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "grovekit/gpu/gpu_error.hpp"
#include "random_flat_forest.hpp"
#include "tree_builders.hpp"

namespace grovekit {
namespace {

using testing::random_flat_forest;
using testing::random_rows;

// Feature count of the shared 800-tree forest and of every row batch it scores.
constexpr std::uint32_t kFeatures = 56;
// Number of rows generated for the shared suite, and the batch capacity its GPU forests are built
// with. max_samples must report it unchanged.
constexpr std::size_t kCapacity = 40000;
// f32 sums of 800 values in [0, 1) against f64 sums: errors stay near 1e-6.
constexpr double kTolerance = 1e-5;

// True when a Vulkan device exists; any other set-up failure fails the test.
bool gpu_present() {
    auto context = GpuContext::create();
    if (context) return true;
    // Any message other than kNoAdapterMessage is recorded as a failure. False is still returned,
    // so the caller skips rather than going on without a context.
    EXPECT_EQ(context.error().message(), kNoAdapterMessage) << context.error().one_line();
    return false;
}

// GTEST_SKIP returns from the enclosing function, so this macro belongs in a test body or in
// SetUp.
#define SKIP_WITHOUT_GPU() \
    if (!gpu_present()) GTEST_SKIP() << "no Vulkan device"

// Large batches on a CPU device under a loaded test machine can outlast the default time-out.
constexpr std::chrono::minutes kPatientTimeout(5);

// Sets the long time-out on every call, which also replaces any shorter time-out a test set
// earlier. A failed submit, or a zero-row batch with no handle, gives an empty vector. collect
// consumes the handle, so the handle is moved out first.
std::vector<float> scores(GpuForest& forest, MatrixView<const float> x) {
    forest.set_timeout(kPatientTimeout);
    auto handle = forest.predict_submit(x);
    EXPECT_TRUE(handle.ok()) << handle.error().one_line();
    if (!handle.ok() || !handle->has_value()) return {};
    auto means = std::move(**handle).collect();
    EXPECT_TRUE(means.ok()) << means.error().one_line();
    return means.ok() ? std::move(means).value() : std::vector<float>{};
}

// An ASSERT failure here ends only this helper, not the calling test, so later checks in the test
// still run.
void expect_near_cpu(const std::vector<float>& gpu, const std::vector<double>& cpu, std::size_t rows) {
    ASSERT_EQ(gpu.size(), rows);
    for (std::size_t r = 0; r < rows; ++r) {
        ASSERT_NEAR(gpu[r], cpu[r], kTolerance) << "row " << r;
    }
}

// An 800-tree forest with paths up to 40 levels deep, 40000 rows and their CPU means, shared by the suite.
class GpuForestOf800Trees : public ::testing::Test {
  protected:
    // Builds the forest, the rows and the CPU reference once for the whole suite. Without a GPU
    // the pointers stay null, and SetUp skips every test before any of them is read.
    static void SetUpTestSuite() {
        if (!gpu_present()) return;
        // By random_flat_forest's argument order: 800 trees over kFeatures features, up to 300
        // splits each, depth up to 40, seed 7.
        forest_ = new FlatForest(random_flat_forest(800, kFeatures, 300, 40, 7));
        rows_ = new std::vector<float>(random_rows(kCapacity, kFeatures, 11));
        cpu_ = new std::vector<double>(kCapacity);
        // CPU means for all kCapacity rows. A batch of n rows uses the first n rows, so tests
        // compare it against the first n entries.
        ASSERT_TRUE(forest_->predict_into(x(kCapacity), *cpu_).ok());
    }
    // Runs even when set-up returned early; deleting the null pointers is then a no-op.
    static void TearDownTestSuite() {
        delete forest_;
        delete rows_;
        delete cpu_;
        forest_ = nullptr;
        rows_ = nullptr;
        cpu_ = nullptr;
    }
    void SetUp() override { SKIP_WITHOUT_GPU(); }

    // Views the first `rows` rows of the shared buffer in row-major order, so every batch is a
    // prefix of the CPU reference.
    static MatrixView<const float> x(std::size_t rows) {
        return MatrixView<const float>::row_major(rows_->data(), rows, kFeatures);
    }
    // Each call uploads the shared forest anew with capacity kCapacity; the options select
    // staging.
    static GpuForest make(GpuContextOptions options = {}) {
        auto forest = GpuForest::from_flat_forest(*forest_, kCapacity, options);
        EXPECT_TRUE(forest.ok()) << forest.error().one_line();
        return std::move(forest).value();
    }

    static inline FlatForest* forest_ = nullptr;
    static inline std::vector<float>* rows_ = nullptr;
    static inline std::vector<double>* cpu_ = nullptr;
};

TEST_F(GpuForestOf800Trees, MatchesTheCpuForEveryBatchSizeOnBothMemoryPaths) {
    GpuForest unified = make();
    GpuForest staged = make({.force_staging = true});
    // force_staging must turn unified memory off, even on a device that offers it.
    EXPECT_FALSE(staged.unified_memory());
    EXPECT_EQ(unified.max_samples(), kCapacity);
    // Covers a single row, sizes on both sides of 256, and the full capacity. The staged forest
    // must return exactly the unified forest's floats, not merely close ones.
    for (const std::size_t rows : {1U, 255U, 256U, 257U, 40000U}) {
        SCOPED_TRACE(rows);
        const std::vector<float> direct = scores(unified, x(rows));
        expect_near_cpu(direct, *cpu_, rows);
        EXPECT_EQ(scores(staged, x(rows)), direct);
    }
}

TEST_F(GpuForestOf800Trees, ReadsRowsInAnyLayout) {
    GpuForest forest = make();
    constexpr std::size_t kRows = 300;
    std::vector<float> columns(kRows * kFeatures);
    // Column-major copy of the first 300 rows, with element (r, c) at c * kRows + r. The scores
    // must still match CPU rows 0 to 299.
    for (std::size_t r = 0; r < kRows; ++r) {
        for (std::size_t c = 0; c < kFeatures; ++c) columns[c * kRows + r] = (*rows_)[r * kFeatures + c];
    }
    expect_near_cpu(scores(forest, MatrixView<const float>::column_major(columns.data(), kRows, kFeatures)), *cpu_,
                    kRows);
}

TEST_F(GpuForestOf800Trees, RunsTheNextBatchAfterATimeOutOrADroppedHandle) {
    for (const bool staging : {false, true}) {
        SCOPED_TRACE(staging ? "staged" : "direct");
        GpuForest forest = make({.force_staging = staging});
        // A new forest starts with a 10-second time-out.
        EXPECT_EQ(forest.timeout(), std::chrono::seconds(10));
        // A held batch is still waiting when a zero time-out expires, both when it is collected and when the next
        // batch needs its buffers.
        ASSERT_TRUE(forest.hold_batches().ok());
        forest.set_timeout(std::chrono::nanoseconds(0));
        auto handle = forest.predict_submit(x(500));
        ASSERT_TRUE(handle.ok() && handle->has_value());
        // collect waits with a zero time-out on a batch that hold_batches keeps from finishing, so
        // it fails with a message that names the memory path.
        auto timed_out = std::move(**handle).collect();
        ASSERT_FALSE(timed_out.ok());
        EXPECT_EQ(timed_out.error().message(),
                  forest.unified_memory() ? "GPU timed out during inference (UMA output readback) after 0ns"
                                          : "GPU timed out during inference (discrete GPU output readback) after 0ns");
        // The timed-out handle has been collected, so this submit is not refused as outstanding.
        // Instead it times out while waiting for the held batch's buffers.
        auto blocked = forest.predict_submit(x(500));
        ASSERT_FALSE(blocked.ok());
        EXPECT_EQ(blocked.error().message(),
                  forest.unified_memory()
                      ? "GPU timed out during UMA feature buffer mapping (a Vulkan validation error may have occurred) "
                        "after 0ns"
                      : "GPU timed out during feature upload (previous batch still running) after 0ns");
        // After the release, scores restores a five-minute time-out, and a 2000-row batch must
        // succeed despite the earlier failures.
        ASSERT_TRUE(forest.release_batches().ok());

        expect_near_cpu(scores(forest, x(2000)), *cpu_, 2000);

        {
            // This handle is destroyed at the end of the block without collect. The next submit
            // must still be accepted and give correct means.
            auto dropped = forest.predict_submit(x(500));
            ASSERT_TRUE(dropped.ok() && dropped->has_value());
        }
        expect_near_cpu(scores(forest, x(1000)), *cpu_, 1000);
    }
}

TEST_F(GpuForestOf800Trees, ForksShareTheNodesAndScoreFromSeveralThreads) {
    const GpuForest forest = make();
    std::vector<std::thread> threads;
    std::vector<std::vector<float>> results(4);
    for (std::size_t t = 0; t < results.size(); ++t) {
        threads.emplace_back([&, t] {
            // Each thread forks its own capacity from the one const forest (1000, 1500, 2000 or
            // 2500 rows) and writes only results[t], so no slot is shared between threads.
            auto fork = forest.fork(1000 + t * 500);
            ASSERT_TRUE(fork.ok()) << fork.error().one_line();
            EXPECT_TRUE(fork->shares_nodes_with(forest));
            EXPECT_EQ(fork->max_samples(), 1000 + t * 500);
            // Three rounds per fork reuse its buffers; only the last round's means are kept.
            for (int round = 0; round < 3; ++round) results[t] = scores(*fork, x(fork->max_samples()));
        });
    }
    // Join before reading results. An ASSERT failure inside a thread ends only that lambda.
    for (std::thread& thread : threads) thread.join();
    for (std::size_t t = 0; t < results.size(); ++t) expect_near_cpu(results[t], *cpu_, 1000 + t * 500);
}

// Root tests feature 1 at 0.5: leaf 1.0 on the left; on the right feature 0 at 2.0 over the leaves 2.0 and 4.0.
FlatForest five_node_forest() {
    using testing::internal;
    using testing::leaf;
    std::vector<std::unique_ptr<DecisionTreeNode>> roots;
    roots.push_back(internal(1, 0.5, leaf(1.0), internal(0, 2.0, leaf(2.0), leaf(4.0))));
    // The second tree is a single leaf that adds 0.25 to every row, so each mean is (first tree's
    // leaf + 0.25) / 2.
    roots.push_back(leaf(0.25));
    return FlatForest::from_forest(testing::forest_of(std::move(roots)), 2).value();
}

TEST(GpuForestWalk, SendsEqualAndNaNFeaturesRightLikeTheCpu) {
    SKIP_WITHOUT_GPU();
    const FlatForest flat = five_node_forest();
    // Any comparison with NaN is false, so value < threshold fails and NaN goes right, as equal
    // values do.
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> rows{
        0.0F, 0.2F,   // left at the root
        2.0F, 0.5F,   // equal at both tests: right, right
        kNaN, kNaN,   // NaN at both tests: right, right
        1.0F, 0.75F,  // right, then left
    };
    const auto x = MatrixView<const float>::row_major(rows.data(), 4, 2);
    for (const bool staging : {false, true}) {
        auto forest = GpuForest::from_flat_forest(flat, 16, {.force_staging = staging});
        ASSERT_TRUE(forest.ok()) << forest.error().one_line();
        // Worked means: row 0 reaches leaf 1.0, giving (1.0 + 0.25) / 2 = 0.625. Rows 1 and 2
        // reach 4.0, giving 2.125. Row 3 reaches 2.0, giving 1.125. Both memory paths must give
        // these values exactly.
        EXPECT_EQ(scores(*forest, x), (std::vector<float>{0.625F, 2.125F, 2.125F, 1.125F}));
        const std::vector<double> cpu = flat.predict(x).value();
        // The CPU flat forest must give the same values in double.
        EXPECT_EQ(cpu, (std::vector<double>{0.625, 2.125, 2.125, 1.125}));
    }
}

TEST(GpuForestCapacity, LowersTheBatchSizeSoThatTheTreeValuesFitTheBindingLimit) {
    SKIP_WITHOUT_GPU();
    const FlatForest flat = random_flat_forest(900, 4, 3, 3, 5);
    auto forest = GpuForest::from_flat_forest(flat, kCapacity);
    ASSERT_TRUE(forest.ok()) << forest.error().one_line();
    // 900 trees with one f32 value each take 4 * 900 bytes per row, so the batch is cut to the
    // whole number of rows whose values fit in kMaxStorageBindingBytes.
    const std::size_t capacity = kMaxStorageBindingBytes / (4 * 900);
    ASSERT_EQ(forest->max_samples(), capacity);
    const std::vector<float> rows = random_rows(capacity, 4, 3);
    const auto x = MatrixView<const float>::row_major(rows.data(), capacity, 4);
    // A full batch at the lowered capacity must still match the CPU.
    expect_near_cpu(scores(*forest, x), flat.predict(x).value(), capacity);
}

TEST(GpuForestContract, KeepsOneOutstandingBatchPerForestAndRejectsMisuse) {
    SKIP_WITHOUT_GPU();
    const FlatForest flat = random_flat_forest(20, 3, 30, 10, 9);
    const std::vector<float> rows = random_rows(8, 3, 1);
    const auto x = MatrixView<const float>::row_major(rows.data(), 8, 3);
    const std::vector<double> cpu = flat.predict(x).value();

    std::vector<GpuForest> forests;
    // Three forests of capacity 8 built from the same flat forest, each with its own
    // outstanding-batch slot.
    for (int i = 0; i < 3; ++i) forests.push_back(GpuForest::from_flat_forest(flat, 8).value());

    // Zero rows is not an error: the result is ok and holds no handle.
    auto empty = forests[0].predict_submit(MatrixView<const float>::row_major(rows.data(), 0, 3));
    ASSERT_TRUE(empty.ok());
    EXPECT_FALSE(empty->has_value());

    // Holding one handle per forest at the same time is allowed, because the limit applies to each
    // forest separately.
    std::vector<PredictHandle> handles;
    for (GpuForest& forest : forests) {
        auto handle = forest.predict_submit(x);
        ASSERT_TRUE(handle.ok() && handle->has_value());
        handles.push_back(std::move(**handle));
    }
    // forests[0] still holds an uncollected handle, so a second submit is refused with the text
    // below.
    auto second = forests[0].predict_submit(x);
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error().message(),
              "predict_submit called on a GpuForest that already has an outstanding PredictHandle; call collect() on "
              "the previous handle before submitting again");
    for (PredictHandle& handle : handles) expect_near_cpu(std::move(handle).collect().value(), cpu, 8);

    // Read as 9 rows, the same buffer exceeds the capacity of 8; read as 4 rows by 2 columns, it
    // has the wrong feature count.
    const auto nine_rows = MatrixView<const float>::row_major(rows.data(), 9, 3);
    const auto two_columns = MatrixView<const float>::row_major(rows.data(), 4, 2);
    const std::vector<std::pair<MatrixView<const float>, std::string>> misuse{
        {nine_rows, "n_samples=9 exceeds max_samples=8"},
        {two_columns, "X.ncols()=2 must equal n_features=3"},
    };
    for (const auto& [bad, text] : misuse) {
        auto rejected = forests[1].predict_submit(bad);
        ASSERT_FALSE(rejected.ok());
        EXPECT_EQ(rejected.error().message(), text);
        // A refused submit must leave the forest usable for a valid batch straight after.
        expect_near_cpu(scores(forests[1], x), cpu, 8);
    }

    // A fork with capacity 0 is refused rather than built.
    auto zero = forests[2].fork(0);
    ASSERT_FALSE(zero.ok());
    EXPECT_EQ(zero.error().message(),
              "max_samples must be at least 1; use GpuForest::predict for batches and handle empty input at the call "
              "site");
}

// Points the Vulkan loader at a driver list for the life of the object.
class IcdOverride {
  public:
    // Saves any earlier VK_ICD_FILENAMES so the destructor can restore it, then overwrites it with
    // the POSIX setenv.
    explicit IcdOverride(const char* value) {
        if (const char* old = std::getenv("VK_ICD_FILENAMES")) old_ = old;
        setenv("VK_ICD_FILENAMES", value, 1);
    }
    // Unsets the variable when none was set before, so the process environment ends as it began.
    ~IcdOverride() {
        if (old_) {
            setenv("VK_ICD_FILENAMES", old_->c_str(), 1);
        } else {
            unsetenv("VK_ICD_FILENAMES");
        }
    }

  private:
    std::optional<std::string> old_;
};

// Needs no GPU skip: pointing the loader at a path with no driver forces the no-adapter failure on
// every machine.
TEST(GpuSetUp, ReportsAMissingDeviceWithTheChecklist) {
    const FlatForest flat = random_flat_forest(2, 3, 3, 3, 1);
    const IcdOverride no_driver("/nonexistent");
    auto forest = GpuForest::from_flat_forest(flat, 100);
    ASSERT_FALSE(forest.ok());
    // The report must chain the context failure over the no-adapter message and carry the
    // checklist as its only note section.
    const meltova::Report report = gpu_setup_failure(std::move(forest).error());
    EXPECT_EQ(report.chain(),
              (std::vector<std::string>{"Failed to initialise GPU context", std::string(kNoAdapterMessage)}));
    ASSERT_EQ(report.sections().size(), 1U);
    EXPECT_EQ(report.sections()[0].kind, meltova::Report::SectionKind::Note);
    EXPECT_EQ(report.sections()[0].text, kGpuChecklistNote);
    // Pins the note's exact length as well as its text.
    EXPECT_EQ(report.sections()[0].text.size(), 345U);
}

TEST(GpuErrorTexts, NameTheDeviceFailureAndTheTimeOut) {
    // Without the flag, the message just wraps the Vulkan error. With it, the text is bracketed
    // and a hint about the compute limit is appended.
    EXPECT_EQ(device_creation_message("VK_ERROR_INITIALIZATION_FAILED", false),
              "GPU device creation failed: VK_ERROR_INITIALIZATION_FAILED");
    EXPECT_EQ(device_creation_message("Limit 'maxStorageBufferRange' value 134217728 is better than allowed 0", true),
              "GPU device creation failed (Limit 'maxStorageBufferRange' value 134217728 is better than allowed 0); "
              "`allowed: 0` for a compute limit indicates Vulkan found no real adapter with compute support — the "
              "Vulkan ICD is likely not linked to the allocated device");
    using std::chrono::nanoseconds;
    // Whole seconds print without decimals and part seconds as a decimal; shorter spans use ms, µs
    // or ns. 1'000'000'001 ns keeps all nine decimal places.
    const std::vector<std::pair<nanoseconds, std::string>> durations{
        {std::chrono::seconds(10), "10s"},
        {std::chrono::milliseconds(1500), "1.5s"},
        {std::chrono::milliseconds(250), "250ms"},
        {std::chrono::microseconds(20), "20µs"},
        {nanoseconds(0), "0ns"},
        {nanoseconds(1'000'000'001), "1.000000001s"},
    };
    for (const auto& [duration, text] : durations) EXPECT_EQ(format_duration(duration), text);
    // gpu_timeout builds its message from the stage name and the formatted duration.
    EXPECT_EQ(gpu_timeout("inference (UMA output readback)", std::chrono::seconds(10)).message(),
              "GPU timed out during inference (UMA output readback) after 10s");
}

}  // namespace
}  // namespace grovekit
