#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "grovekit/flat_forest.hpp"
#include "grovekit/gpu/gpu_context.hpp"
#include "grovekit/matrix_view.hpp"
#include "utils/result.hpp"

namespace grovekit {

class PredictHandle;
struct GpuForestShared;

// A flat forest on a Vulkan compute device, scoring batches of f32 feature rows: one kernel walks every (row,
// tree) pair, a second averages each row's tree values in tree order. Results equal `FlatForest::predict` within
// f32 precision (the GPU sums in f32, the CPU in f64).
//
// The context, the node and meta buffers are shared by a forest and all its forks; each fork has its own batch
// buffers, command buffer and fence, and accepts one outstanding batch at a time:
//
//   auto handle = forest.predict_submit(rows);   // uploads and submits; no handle for an empty batch
//   auto means = std::move(*handle)->collect();  // waits at most `timeout()`
//
// Any failed batch (time-out, device error, contract violation) leaves the fork ready for the next batch; a batch
// abandoned after a time-out is waited for before the next one reuses the buffers.
//
// Thread safety: a fork belongs to one thread at a time; forks of one forest may be used from different threads at
// once. A `PredictHandle` points at its fork, which must stay in place (not moved) until the handle is gone.
class GpuForest {
  public:
    static constexpr std::chrono::nanoseconds kDefaultTimeout = std::chrono::seconds(10);

    // Creates a context of its own, uploads the forest and allocates batch buffers for up to `max_samples` rows
    // (fewer when the forest's size and the binding limits allow fewer; see `max_samples()`).
    static meltova::Result<GpuForest> from_flat_forest(const FlatForest& forest, std::size_t max_samples,
                                                       const GpuContextOptions& options = {});
    // As `from_flat_forest` on an existing context.
    static meltova::Result<GpuForest> with_context(std::shared_ptr<const GpuContext> context, const FlatForest& forest,
                                                   std::size_t max_samples);

    // A new fork sharing this forest's context and uploaded nodes, with its own batch buffers for up to
    // `max_samples` rows and this forest's time-out.
    meltova::Result<GpuForest> fork(std::size_t max_samples) const;

    // Uploads the rows of x (one row per sample, exactly n_features columns, at most max_samples() rows, any
    // layout) and submits both kernels. An empty x gives no handle and changes nothing.
    meltova::Result<std::optional<PredictHandle>> predict_submit(MatrixView<const float> x);

    const ForestMeta& meta() const;
    // Rows per batch: the requested capacity, lowered so that every bound buffer range fits the binding limit and
    // the dispatch fits the workgroup-count limit.
    std::size_t max_samples() const { return max_samples_; }
    bool unified_memory() const;
    // True when both forests use the same uploaded nodes (a forest and its forks).
    bool shares_nodes_with(const GpuForest& other) const { return shared_ == other.shared_; }

    std::chrono::nanoseconds timeout() const { return timeout_; }
    void set_timeout(std::chrono::nanoseconds timeout) { timeout_ = timeout; }

    // For tests: between `hold_batches` and `release_batches` (or the fork's end), this fork's batches wait on the
    // device before they start, so that a batch still running is the test's doing and not the device's speed. A
    // held batch may also hold back the batches of other forks on the same device queue.
    meltova::Status hold_batches();
    meltova::Status release_batches();

    GpuForest(GpuForest&& other) noexcept;
    GpuForest& operator=(GpuForest&& other) noexcept;
    ~GpuForest();

  private:
    friend class PredictHandle;
    struct Batch;

    GpuForest(std::shared_ptr<const GpuForestShared> shared, std::unique_ptr<Batch> batch, std::size_t max_samples,
              std::chrono::nanoseconds timeout);
    static meltova::Result<GpuForest> alloc_buffers(std::shared_ptr<const GpuForestShared> shared,
                                                    std::size_t max_samples, std::chrono::nanoseconds timeout);

    meltova::Status wait_for_previous_batch();
    meltova::Status record_and_submit(std::size_t rows);
    meltova::Result<std::vector<float>> collect(std::size_t rows);
    void release_outstanding();

    std::shared_ptr<const GpuForestShared> shared_;
    std::unique_ptr<Batch> batch_;
    std::size_t max_samples_ = 0;
    std::chrono::nanoseconds timeout_ = kDefaultTimeout;
};

// One submitted batch of a `GpuForest`. Move-only; `collect` consumes it. Dropping a handle without collecting
// releases its forest for the next batch.
class PredictHandle {
  public:
    PredictHandle(PredictHandle&& other) noexcept;
    PredictHandle& operator=(PredictHandle&&) = delete;
    ~PredictHandle();

    // Waits for the batch (at most the forest's time-out) and returns the mean of every row in row order.
    meltova::Result<std::vector<float>> collect() &&;
    std::size_t rows() const { return rows_; }

  private:
    friend class GpuForest;
    PredictHandle(GpuForest* forest, std::size_t rows) : forest_(forest), rows_(rows) {}

    GpuForest* forest_;
    std::size_t rows_;
};

}  // namespace grovekit
