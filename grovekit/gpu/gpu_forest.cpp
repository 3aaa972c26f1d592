/*
 * Uploads a flattened forest to a Vulkan device and runs batched inference on it, one batch at a
 * time per fork. A forest and its forks share a `GpuForestShared` with the context, node buffer
 * and meta buffer, while each fork owns a `Batch` with its feature, per-tree and output buffers,
 * descriptor sets, command buffer and fence. `predict_submit` writes rows in, records a traverse
 * dispatch and then a reduce dispatch, and returns a `PredictHandle`; `collect` waits on the fence
 * and copies the outputs out. Without unified memory, copies through host staging buffers bracket
 * the kernels.
 */
#include "grovekit/gpu/gpu_forest.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

#include <fmt/core.h>

#include "grovekit/gpu/gpu_buffer.hpp"
#include "grovekit/gpu/gpu_error.hpp"

namespace grovekit {

// The parts of a forest that its forks share: the context and the uploaded nodes and counts.
struct GpuForestShared {
    std::shared_ptr<const GpuContext> context;
    // Holds n_trees * max_tree_size nodes, bound to binding 1 of the traverse set.
    GpuBuffer nodes;
    // The forest counts on the device, bound to binding 0 of the traverse set.
    GpuBuffer meta_buffer;
    // Host copy of the counts, used to size buffers, check inputs and size dispatches.
    ForestMeta meta;
};

namespace {

// Every forest and batch buffer is bound to a kernel, so all carry this usage; transfer bits are
// added only where a staging copy touches the buffer.
constexpr VkBufferUsageFlags kStorage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;

meltova::Report vulkan_failure(std::string_view what, VkResult result) {
    return meltova::Report(fmt::format("Failed to {}: {}", what, vk_result_name(result)));
}

// A command pool with one primary command buffer and a fence, used by one thread at a time.
class Commands {
  public:
    static meltova::Result<Commands> create(std::shared_ptr<const GpuContext> context) {
        Commands commands;
        commands.context_ = std::move(context);
        const VkDevice device = commands.context_->device();
        VkCommandPoolCreateInfo pool_info{};
        pool_info.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
        // Required for `vkResetCommandBuffer` in `begin`, which reuses the one command buffer for
        // every batch.
        pool_info.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
        pool_info.queueFamilyIndex = commands.context_->queue_family();
        if (const VkResult r = vkCreateCommandPool(device, &pool_info, nullptr, &commands.pool_); r != VK_SUCCESS) {
            // Cleared so the destructor, which runs on this early return, destroys no undefined
            // handle.
            commands.pool_ = VK_NULL_HANDLE;
            return vulkan_failure("create a command pool", r);
        }
        VkCommandBufferAllocateInfo buffer_info{};
        buffer_info.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
        buffer_info.commandPool = commands.pool_;
        buffer_info.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
        buffer_info.commandBufferCount = 1;
        // On failure the destructor still destroys the pool, which also frees any command buffer
        // allocated from it.
        if (const VkResult r = vkAllocateCommandBuffers(device, &buffer_info, &commands.buffer_); r != VK_SUCCESS) {
            return vulkan_failure("allocate a command buffer", r);
        }
        VkFenceCreateInfo fence_info{};
        // Created unsignalled; `end_and_submit` resets it before each submit because a submitted
        // fence must be unsignalled and every completed wait leaves it signalled.
        fence_info.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
        if (const VkResult r = vkCreateFence(device, &fence_info, nullptr, &commands.fence_); r != VK_SUCCESS) {
            commands.fence_ = VK_NULL_HANDLE;
            return vulkan_failure("create a fence", r);
        }
        return commands;
    }

    // The moved-from object keeps null handles and no context, so only the new owner destroys the
    // pool and fence.
    Commands(Commands&& other) noexcept
        : context_(std::move(other.context_)),
          pool_(std::exchange(other.pool_, VK_NULL_HANDLE)),
          buffer_(std::exchange(other.buffer_, VK_NULL_HANDLE)),
          fence_(std::exchange(other.fence_, VK_NULL_HANDLE)) {}
    Commands& operator=(Commands&&) = delete;
    // A moved-from object has no context and skips destruction; destroying the pool also frees its
    // command buffer.
    ~Commands() {
        if (!context_) return;
        vkDestroyFence(context_->device(), fence_, nullptr);
        vkDestroyCommandPool(context_->device(), pool_, nullptr);
    }

    VkCommandBuffer buffer() const { return buffer_; }
    VkFence fence() const { return fence_; }

    meltova::Status begin() const {
        // The command buffer must not still be pending here: `predict_submit` waits for the
        // previous batch before recording again.
        if (const VkResult r = vkResetCommandBuffer(buffer_, 0); r != VK_SUCCESS) {
            return vulkan_failure("reset a command buffer", r);
        }
        VkCommandBufferBeginInfo info{};
        info.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
        info.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        if (const VkResult r = vkBeginCommandBuffer(buffer_, &info); r != VK_SUCCESS) {
            return vulkan_failure("begin a command buffer", r);
        }
        return {};
    }

    meltova::Status end_and_submit() const {
        if (const VkResult r = vkEndCommandBuffer(buffer_); r != VK_SUCCESS) {
            return vulkan_failure("record a command buffer", r);
        }
        if (const VkResult r = vkResetFences(context_->device(), 1, &fence_); r != VK_SUCCESS) {
            return vulkan_failure("reset a fence", r);
        }
        // Goes through the context, which serialises submissions on the one shared queue.
        return context_->submit(buffer_, fence_);
    }

    // VK_SUCCESS, VK_TIMEOUT or a device error.
    VkResult wait(std::chrono::nanoseconds timeout) const {
        // Negative timeouts become zero, a single poll; `nanoseconds::max()` maps to the largest
        // signed count, which callers use as an unbounded wait.
        const auto ns = static_cast<std::uint64_t>(std::max<std::int64_t>(timeout.count(), 0));
        return vkWaitForFences(context_->device(), 1, &fence_, VK_TRUE, ns);
    }

  private:
    Commands() = default;

    std::shared_ptr<const GpuContext> context_;
    VkCommandPool pool_ = VK_NULL_HANDLE;
    VkCommandBuffer buffer_ = VK_NULL_HANDLE;
    VkFence fence_ = VK_NULL_HANDLE;
};

// Records one global memory barrier (no buffer or image barriers) so writes of `from_access` in
// `from_stage` are visible to `to_access` in `to_stage`.
void barrier(VkCommandBuffer buffer, VkPipelineStageFlags from_stage, VkAccessFlags from_access,
             VkPipelineStageFlags to_stage, VkAccessFlags to_access) {
    VkMemoryBarrier memory{};
    memory.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
    memory.srcAccessMask = from_access;
    memory.dstAccessMask = to_access;
    vkCmdPipelineBarrier(buffer, from_stage, to_stage, 0, 1, &memory, 0, nullptr, 0, nullptr);
}

void copy(VkCommandBuffer buffer, const GpuBuffer& from, const GpuBuffer& to, std::uint64_t bytes) {
    // Copies the first `bytes` of `from` to offset 0 of `to`; both buffers must hold at least that
    // many bytes.
    const VkBufferCopy region{0, 0, bytes};
    vkCmdCopyBuffer(buffer, from.handle(), to.handle(), 1, &region);
}

// A buffer filled with `bytes`: written directly when the context maps its buffers, else copied from a staging
// buffer and waited for.
meltova::Result<GpuBuffer> upload(const std::shared_ptr<const GpuContext>& context, const void* bytes,
                                  std::uint64_t size) {
    if (context->unified_memory()) {
        MELTOVA_TRY_ASSIGN(GpuBuffer buffer, GpuBuffer::create(context, size, kStorage, GpuMemory::Unified));
        // The memory is host-coherent and written before any submit that reads it, so no flush or
        // barrier is recorded.
        std::memcpy(buffer.mapped(), bytes, size);
        return buffer;
    }
    MELTOVA_TRY_ASSIGN(GpuBuffer buffer, GpuBuffer::create(context, size, kStorage | VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                                                           GpuMemory::DeviceLocal));
    MELTOVA_TRY_ASSIGN(GpuBuffer staging,
                       GpuBuffer::create(context, size, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, GpuMemory::HostStaging));
    std::memcpy(staging.mapped(), bytes, size);
    // A one-off pool, command buffer and fence for this upload, destroyed when `commands` leaves
    // scope.
    MELTOVA_TRY_ASSIGN(Commands commands, Commands::create(context));
    MELTOVA_TRY(commands.begin());
    copy(commands.buffer(), staging, buffer, size);
    // Orders the copy's write before later compute reads of the buffer, such as the traverse
    // kernel reading nodes.
    barrier(commands.buffer(), VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT,
            VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_ACCESS_SHADER_READ_BIT);
    MELTOVA_TRY(commands.end_and_submit());
    // The copy must finish before the staging buffer goes: wait without bound (a lost device ends the wait).
    if (const VkResult r = commands.wait(std::chrono::nanoseconds::max()); r != VK_SUCCESS) {
        return vulkan_failure("upload the forest to the GPU", r);
    }
    return buffer;
}

// Steps named in timeout reports: the first pair when waiting for a previous batch before writing
// features, the second pair when collecting outputs.
constexpr std::string_view kPreviousBatchStepUnified =
    "UMA feature buffer mapping (a Vulkan validation error may have occurred)";
constexpr std::string_view kPreviousBatchStepStaging = "feature upload (previous batch still running)";
constexpr std::string_view kReadbackStepUnified = "inference (UMA output readback)";
constexpr std::string_view kReadbackStepStaging = "inference (discrete GPU output readback)";

}  // namespace

// The batch buffers and the per-fork Vulkan objects. Staging buffers exist only without unified memory.
struct GpuForest::Batch {
    std::shared_ptr<const GpuContext> context;
    // n_features floats per row; mapped when unified, else filled by a copy from `upload`.
    GpuBuffer features;
    // n_trees floats per row, written by the traverse kernel and read by the reduce kernel; the
    // host never maps it.
    GpuBuffer per_tree_preds;
    // One float per row, written by the reduce kernel.
    GpuBuffer output;
    // Host-staging source of the feature copy and target of the output copy; both stay empty with
    // unified memory.
    std::optional<GpuBuffer> upload;
    std::optional<GpuBuffer> staging;
    Commands commands;
    // Holds exactly the two sets below, with six storage-buffer descriptors between them.
    VkDescriptorPool descriptor_pool = VK_NULL_HANDLE;
    VkDescriptorSet traverse_set = VK_NULL_HANDLE;
    VkDescriptorSet reduce_set = VK_NULL_HANDLE;
    // Set from a successful submit until its handle is collected or dropped.
    std::atomic<bool> outstanding{false};
    // A submitted batch may still run on the GPU (its handle timed out or was dropped).
    bool in_flight = false;
    // Once a test holds batches, every batch waits for this event before it starts.
    VkEvent gate = VK_NULL_HANDLE;

    ~Batch() {
        // Opens the gate first so a batch blocked on it can run to its end; otherwise the fence
        // wait below would never return.
        if (gate != VK_NULL_HANDLE) vkSetEvent(context->device(), gate);
        // Buffers must not be freed under running work; a lost device ends the wait.
        if (in_flight) commands.wait(std::chrono::nanoseconds::max());
        // Destroying a null event or pool does nothing, so a batch that failed part-way through
        // `alloc_buffers` is torn down the same way.
        vkDestroyEvent(context->device(), gate, nullptr);
        vkDestroyDescriptorPool(context->device(), descriptor_pool, nullptr);
    }
};

GpuForest::GpuForest(std::shared_ptr<const GpuForestShared> shared, std::unique_ptr<Batch> batch,
                     std::size_t max_samples, std::chrono::nanoseconds timeout)
    : shared_(std::move(shared)), batch_(std::move(batch)), max_samples_(max_samples), timeout_(timeout) {}

GpuForest::GpuForest(GpuForest&& other) noexcept = default;
GpuForest& GpuForest::operator=(GpuForest&& other) noexcept = default;
GpuForest::~GpuForest() = default;

const ForestMeta& GpuForest::meta() const { return shared_->meta; }
bool GpuForest::unified_memory() const { return shared_->context->unified_memory(); }

// Each call creates its own context; `with_context` lets several forests share one.
meltova::Result<GpuForest> GpuForest::from_flat_forest(const FlatForest& forest, std::size_t max_samples,
                                                       const GpuContextOptions& options) {
    MELTOVA_TRY_ASSIGN(std::shared_ptr<const GpuContext> context, GpuContext::create(options));
    return with_context(std::move(context), forest, max_samples);
}

meltova::Result<GpuForest> GpuForest::with_context(std::shared_ptr<const GpuContext> context, const FlatForest& forest,
                                                   std::size_t max_samples) {
    const ForestMeta& meta = forest.meta();
    // A forest with no trees or no features is rejected before anything is uploaded.
    if (meta.n_trees == 0 || meta.n_features == 0) {
        return meltova::Report("Failed to upload the forest to the GPU: the forest has no trees");
    }
    // The traverse dispatch spans the trees along y, so the tree count is capped by the
    // per-dimension workgroup limit.
    if (meta.n_trees > kMaxWorkgroupsPerDimension) {
        return meltova::Report(fmt::format("Failed to upload the forest to the GPU: {} trees exceed the limit of {}",
                                           meta.n_trees, kMaxWorkgroupsPerDimension));
    }
    // Computed in 64 bits so the tree count times tree size cannot wrap before the binding check.
    const std::uint64_t node_bytes = std::uint64_t{meta.n_trees} * meta.max_tree_size * sizeof(FlatNode);
    if (node_bytes > kMaxStorageBindingBytes) {
        return meltova::Report(
            fmt::format("Failed to upload the forest to the GPU: its {} bytes of nodes exceed the binding limit of {}",
                        node_bytes, kMaxStorageBindingBytes));
    }
    auto shared = std::make_shared<GpuForestShared>(GpuForestShared{context, {}, {}, meta});
    const std::vector<FlatNode> nodes = forest.nodes();
    MELTOVA_TRY_ASSIGN(shared->nodes, upload(context, nodes.data(), node_bytes));
    // The counts go to the device as the raw bytes of `ForestMeta`.
    MELTOVA_TRY_ASSIGN(shared->meta_buffer, upload(context, &meta, sizeof(ForestMeta)));
    // A new forest starts with `kDefaultTimeout`; forks inherit their parent's timeout instead.
    return alloc_buffers(std::move(shared), max_samples, kDefaultTimeout);
}

// Shares the uploaded forest and context but gets its own batch buffers, command buffer, fence and
// descriptor sets, so forks can have batches in flight at the same time.
meltova::Result<GpuForest> GpuForest::fork(std::size_t max_samples) const {
    return alloc_buffers(shared_, max_samples, timeout_);
}

meltova::Result<GpuForest> GpuForest::alloc_buffers(std::shared_ptr<const GpuForestShared> shared,
                                                    std::size_t max_samples, std::chrono::nanoseconds timeout) {
    // Zero rows would give zero-sized buffers; empty input is handled in `predict_submit` instead.
    if (max_samples == 0) {
        return meltova::Report(
            "max_samples must be at least 1; use GpuForest::predict for batches and handle empty input at the call "
            "site");
    }
    const std::shared_ptr<const GpuContext>& context = shared->context;
    const ForestMeta& meta = shared->meta;
    const std::uint64_t widest = std::max(meta.n_trees, meta.n_features);
    // Clamps rows to the request, to the most rows whose widest per-row buffer (features or
    // per-tree predictions) fits one storage binding, and to what the x workgroup limit can
    // dispatch. With 1000 samples, 100 trees, 20 features and workgroup size 256, rows stay 1000,
    // since both limits are far larger.
    const std::uint64_t rows =
        std::min({static_cast<std::uint64_t>(max_samples), kMaxStorageBindingBytes / (sizeof(float) * widest),
                  static_cast<std::uint64_t>(kMaxWorkgroupsPerDimension) * context->workgroup_size()});

    const bool unified = context->unified_memory();
    // Features and output are mapped when unified, else device-local and reached only through the
    // staging copies.
    const GpuMemory host_side = unified ? GpuMemory::Unified : GpuMemory::DeviceLocal;
    const std::uint64_t output_bytes = sizeof(float) * rows;
    auto batch_commands = Commands::create(context);
    if (!batch_commands) return std::move(batch_commands).error();
    // The batch is created with its command objects first; if a later step fails, the `unique_ptr`
    // destroys it along with whatever was already created.
    auto batch = std::unique_ptr<Batch>(new Batch{context, {}, {}, {}, {}, {}, std::move(batch_commands).value()});
    MELTOVA_TRY_ASSIGN(batch->features,
                       GpuBuffer::create(context, sizeof(float) * meta.n_features * rows,
                                         kStorage | (unified ? 0 : VK_BUFFER_USAGE_TRANSFER_DST_BIT), host_side));
    MELTOVA_TRY_ASSIGN(batch->per_tree_preds, GpuBuffer::create(context, sizeof(float) * meta.n_trees * rows, kStorage,
                                                                GpuMemory::DeviceLocal));
    MELTOVA_TRY_ASSIGN(batch->output,
                       GpuBuffer::create(context, output_bytes,
                                         kStorage | (unified ? 0 : VK_BUFFER_USAGE_TRANSFER_SRC_BIT), host_side));
    if (!unified) {
        // Sized to the features buffer, so every accepted batch fits.
        MELTOVA_TRY_ASSIGN(batch->upload, GpuBuffer::create(context, batch->features.size(),
                                                            VK_BUFFER_USAGE_TRANSFER_SRC_BIT, GpuMemory::HostStaging));
        MELTOVA_TRY_ASSIGN(batch->staging, GpuBuffer::create(context, output_bytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                                                             GpuMemory::HostStaging));
    }

    // Four traverse bindings plus two reduce bindings.
    const VkDescriptorPoolSize pool_size{VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 6};
    VkDescriptorPoolCreateInfo pool_info{};
    pool_info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    pool_info.maxSets = 2;
    pool_info.poolSizeCount = 1;
    pool_info.pPoolSizes = &pool_size;
    if (const VkResult r = vkCreateDescriptorPool(context->device(), &pool_info, nullptr, &batch->descriptor_pool);
        r != VK_SUCCESS) {
        batch->descriptor_pool = VK_NULL_HANDLE;
        return vulkan_failure("create a descriptor pool", r);
    }
    const std::array layouts{context->traverse_set_layout(), context->reduce_set_layout()};
    std::array<VkDescriptorSet, 2> sets{};
    VkDescriptorSetAllocateInfo set_info{};
    set_info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    set_info.descriptorPool = batch->descriptor_pool;
    set_info.descriptorSetCount = 2;
    set_info.pSetLayouts = layouts.data();
    if (const VkResult r = vkAllocateDescriptorSets(context->device(), &set_info, sets.data()); r != VK_SUCCESS) {
        return vulkan_failure("allocate descriptor sets", r);
    }
    batch->traverse_set = sets[0];
    batch->reduce_set = sets[1];
    // `max_samples_` becomes the clamped row count, so `predict_submit` rejects any batch larger
    // than the buffers hold.
    return GpuForest(std::move(shared), std::move(batch), static_cast<std::size_t>(rows), timeout);
}

meltova::Result<std::optional<PredictHandle>> GpuForest::predict_submit(MatrixView<const float> x) {
    // Empty input submits nothing and returns no handle, leaving the fork unclaimed.
    if (x.rows == 0) return std::optional<PredictHandle>{};
    // The atomic exchange lets one caller claim the fork; a second caller gets an error and leaves
    // the flag set for the holder of the first handle.
    if (batch_->outstanding.exchange(true)) {
        return meltova::Report(
            "predict_submit called on a GpuForest that already has an outstanding PredictHandle; call collect() on "
            "the previous handle before submitting again");
    }
    const ForestMeta& meta = shared_->meta;
    if (x.rows > max_samples_) {
        // Every failure after the claim releases it, so the fork stays usable.
        release_outstanding();
        return meltova::Report(fmt::format("n_samples={} exceeds max_samples={}", x.rows, max_samples_));
    }
    if (x.cols != meta.n_features) {
        release_outstanding();
        return meltova::Report(fmt::format("X.ncols()={} must equal n_features={}", x.cols, meta.n_features));
    }
    // The buffers written below belong to the previous batch, so it must have finished; a timeout
    // here leaves `in_flight` set.
    if (meltova::Status waited = wait_for_previous_batch(); !waited) {
        release_outstanding();
        return std::move(waited).error();
    }

    // Row-major f32 rows into the features buffer (unified) or its upload buffer.
    const bool unified = shared_->context->unified_memory();
    auto* target = static_cast<float*>(unified ? batch_->features.mapped() : batch_->upload->mapped());
    // One memcpy when rows are packed back to back; otherwise an element-wise copy through the
    // view compacts strided rows to width `cols`.
    if (x.has_contiguous_rows() && x.row_stride == static_cast<std::ptrdiff_t>(x.cols)) {
        std::memcpy(target, x.data, sizeof(float) * x.rows * x.cols);
    } else {
        for (std::size_t r = 0; r < x.rows; ++r) {
            for (std::size_t c = 0; c < x.cols; ++c) target[r * x.cols + c] = x(r, c);
        }
    }
    if (meltova::Status submitted = record_and_submit(x.rows); !submitted) {
        release_outstanding();
        return std::move(submitted).error().context("Failed to submit a GPU batch");
    }
    // The handle keeps `this`, so the forest must stay at this address until the handle is
    // collected or dropped.
    return std::optional<PredictHandle>(PredictHandle(this, x.rows));
}

meltova::Status GpuForest::wait_for_previous_batch() {
    // Returns at once when nothing was submitted since the last successful wait.
    if (!batch_->in_flight) return {};
    const VkResult r = batch_->commands.wait(timeout_);
    if (r == VK_TIMEOUT) {
        return gpu_timeout(unified_memory() ? kPreviousBatchStepUnified : kPreviousBatchStepStaging, timeout_);
    }
    // A device error will not clear: later waits report it again.
    if (r != VK_SUCCESS) return vulkan_failure("finish the previous GPU batch", r);
    batch_->in_flight = false;
    return {};
}

// The first call creates the gate unsignalled, so each later batch stops at it until
// `release_batches` sets it; later calls close the gate again.
meltova::Status GpuForest::hold_batches() {
    const VkDevice device = shared_->context->device();
    if (batch_->gate == VK_NULL_HANDLE) {
        VkEventCreateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_EVENT_CREATE_INFO;
        if (const VkResult r = vkCreateEvent(device, &info, nullptr, &batch_->gate); r != VK_SUCCESS) {
            batch_->gate = VK_NULL_HANDLE;
            return vulkan_failure("create an event", r);
        }
        return {};
    }
    // A batch may still be passing the open gate: it finishes before the gate closes again.
    MELTOVA_TRY(wait_for_previous_batch());
    if (const VkResult r = vkResetEvent(device, batch_->gate); r != VK_SUCCESS) {
        return vulkan_failure("reset an event", r);
    }
    return {};
}

meltova::Status GpuForest::release_batches() {
    // Does nothing when batches were never held.
    if (batch_->gate == VK_NULL_HANDLE) return {};
    if (const VkResult r = vkSetEvent(shared_->context->device(), batch_->gate); r != VK_SUCCESS) {
        return vulkan_failure("set an event", r);
    }
    return {};
}

// Binds this batch's buffers, then records the gate wait, the feature copy (staging only), the
// traverse over groups by n_trees workgroups, a barrier, the reduce over groups workgroups, and
// the hand-off of the output to the host.
meltova::Status GpuForest::record_and_submit(std::size_t rows) {
    const GpuContext& context = *shared_->context;
    const ForestMeta& meta = shared_->meta;
    const bool unified = context.unified_memory();
    const std::uint64_t feature_bytes = sizeof(float) * meta.n_features * rows;
    const std::uint64_t per_tree_bytes = sizeof(float) * meta.n_trees * rows;
    const std::uint64_t output_bytes = sizeof(float) * rows;

    // The bound ranges carry the row count into the kernels.
    const std::array<VkDescriptorBufferInfo, 6> infos{{
        {shared_->meta_buffer.handle(), 0, VK_WHOLE_SIZE},
        {shared_->nodes.handle(), 0, VK_WHOLE_SIZE},
        {batch_->features.handle(), 0, feature_bytes},
        {batch_->per_tree_preds.handle(), 0, per_tree_bytes},
        {batch_->per_tree_preds.handle(), 0, per_tree_bytes},
        {batch_->output.handle(), 0, output_bytes},
    }};
    std::array<VkWriteDescriptorSet, 6> writes{};
    // Writes 0 to 3 fill traverse bindings 0 to 3 (meta, nodes, features, per-tree predictions);
    // writes 4 and 5 fill reduce bindings 0 and 1 (per-tree predictions, output).
    for (std::uint32_t i = 0; i < writes.size(); ++i) {
        writes[i].sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
        writes[i].dstSet = i < 4 ? batch_->traverse_set : batch_->reduce_set;
        writes[i].dstBinding = i < 4 ? i : i - 4;
        writes[i].descriptorCount = 1;
        writes[i].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
        writes[i].pBufferInfo = &infos[i];
    }
    // The sets may be rewritten only when no submitted batch still uses them, which
    // `wait_for_previous_batch` ensures before this call.
    vkUpdateDescriptorSets(context.device(), static_cast<std::uint32_t>(writes.size()), writes.data(), 0, nullptr);

    const Commands& commands = batch_->commands;
    const VkCommandBuffer cb = commands.buffer();
    MELTOVA_TRY(commands.begin());
    if (batch_->gate != VK_NULL_HANDLE) {
        // Transfers and compute in this command buffer wait until the host sets the gate.
        vkCmdWaitEvents(cb, 1, &batch_->gate, VK_PIPELINE_STAGE_HOST_BIT,
                        VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, 0, nullptr, 0, nullptr,
                        0, nullptr);
    }
    if (!unified) {
        copy(cb, *batch_->upload, batch_->features, feature_bytes);
        barrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                VK_ACCESS_SHADER_READ_BIT);
    }
    // Ceiling division: 1000 rows with workgroup size 256 give 4 groups, the last with 24
    // invocations past the final row.
    const std::uint32_t groups =
        static_cast<std::uint32_t>((rows + context.workgroup_size() - 1) / context.workgroup_size());
    vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_COMPUTE, context.traverse_pipeline());
    vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_COMPUTE, context.traverse_layout(), 0, 1, &batch_->traverse_set,
                            0, nullptr);
    // x runs over row groups and y over the n_trees trees.
    vkCmdDispatch(cb, groups, meta.n_trees, 1);
    // The reduce kernel reads per-tree predictions only after every traverse write is visible.
    barrier(cb, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_ACCESS_SHADER_WRITE_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
            VK_ACCESS_SHADER_READ_BIT);
    vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_COMPUTE, context.reduce_pipeline());
    vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_COMPUTE, context.reduce_layout(), 0, 1, &batch_->reduce_set, 0,
                            nullptr);
    vkCmdDispatch(cb, groups, 1, 1);
    if (unified) {
        // Makes the output writes visible to host reads once the fence signals.
        barrier(cb, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_ACCESS_SHADER_WRITE_BIT, VK_PIPELINE_STAGE_HOST_BIT,
                VK_ACCESS_HOST_READ_BIT);
    } else {
        // Orders the reduce writes before the copy to staging, then that copy before host reads.
        barrier(cb, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_ACCESS_SHADER_WRITE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
                VK_ACCESS_TRANSFER_READ_BIT);
        copy(cb, batch_->output, *batch_->staging, output_bytes);
        barrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_HOST_BIT,
                VK_ACCESS_HOST_READ_BIT);
    }
    MELTOVA_TRY(commands.end_and_submit());
    // Set only on success; `wait_for_previous_batch` and the destructor use it to decide whether
    // the fence must be waited on.
    batch_->in_flight = true;
    return {};
}

// Reads exactly the submitted row count, from the mapped output or from the staging copy.
meltova::Result<std::vector<float>> GpuForest::collect(std::size_t rows) {
    const bool unified = unified_memory();
    const VkResult r = batch_->commands.wait(timeout_);
    // Whatever the outcome, the fork takes the next batch; a batch still running is waited for then.
    release_outstanding();
    if (r == VK_TIMEOUT) return gpu_timeout(unified ? kReadbackStepUnified : kReadbackStepStaging, timeout_);
    if (r != VK_SUCCESS) return vulkan_failure("finish a GPU batch", r);
    // Cleared only after a successful wait, so a timed-out batch is still waited for by the next
    // submit.
    batch_->in_flight = false;
    const auto* source = static_cast<const float*>(unified ? batch_->output.mapped() : batch_->staging->mapped());
    return std::vector<float>(source, source + rows);
}

// Lets the next `predict_submit` claim the fork.
void GpuForest::release_outstanding() { batch_->outstanding.store(false); }

// Only the moved-to handle keeps the forest pointer, so the claim is released once.
PredictHandle::PredictHandle(PredictHandle&& other) noexcept
    : forest_(std::exchange(other.forest_, nullptr)), rows_(other.rows_) {}

PredictHandle::~PredictHandle() {
    // A handle dropped without `collect` frees the fork; its batch may still run, and `in_flight`
    // stays set so the next submit waits for it.
    if (forest_ != nullptr) forest_->release_outstanding();
}

meltova::Result<std::vector<float>> PredictHandle::collect() && {
    // Collecting consumes the handle: clearing `forest_` first keeps the destructor from releasing
    // again, since `collect` already releases.
    GpuForest* forest = std::exchange(forest_, nullptr);
    return forest->collect(rows_);
}

}  // namespace grovekit
