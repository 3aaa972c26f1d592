#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include <vulkan/vulkan.h>

#include "utils/result.hpp"

namespace grovekit {

// How a GPU context is created.
struct GpuContextOptions {
    // Use device-local buffers with staging copies even when the device offers host-visible device-local memory
    // (the path of discrete GPUs; lets tests run it on any device).
    bool force_staging = false;
};

// The limits every forest upload and batch must respect, whatever the device offers (the portable defaults that a
// device must reach to be used at all).
inline constexpr std::uint64_t kMaxStorageBindingBytes = 134217728;
inline constexpr std::uint64_t kMaxBufferBytes = 268435456;
inline constexpr std::uint32_t kMaxWorkgroupsPerDimension = 65535;
inline constexpr std::uint32_t kMaxWorkgroupSize = 256;

// Where a buffer's memory lives.
enum class GpuMemory {
    DeviceLocal,  // read and written by the GPU only; filled and read through copies
    HostStaging,  // host-visible and coherent, mapped for the buffer's life; the source or target of copies
    Unified,      // device-local and host-visible and coherent, mapped for the buffer's life
};

// One Vulkan compute device with its queue, the traverse and reduce pipelines and their layouts. Created once per
// forest and shared (through `std::shared_ptr`) by the forest and all its forks; never modified after creation.
//
// Thread safety: every member function may be called from any thread; queue submissions are serialised by an
// internal lock, as Vulkan requires for one queue.
class GpuContext {
  public:
    // Picks the most capable device with a compute queue (discrete, then integrated, virtual, CPU), checks that
    // it reaches the required limits and builds the pipelines. Fails with the no-adapter text when there is no
    // driver or no suitable device.
    static meltova::Result<std::shared_ptr<const GpuContext>> create(const GpuContextOptions& options = {});

    GpuContext(const GpuContext&) = delete;
    GpuContext& operator=(const GpuContext&) = delete;
    ~GpuContext();

    VkDevice device() const { return device_; }
    VkPipeline traverse_pipeline() const { return traverse_pipeline_; }
    VkPipeline reduce_pipeline() const { return reduce_pipeline_; }
    VkPipelineLayout traverse_layout() const { return traverse_layout_; }
    VkPipelineLayout reduce_layout() const { return reduce_layout_; }
    VkDescriptorSetLayout traverse_set_layout() const { return traverse_set_layout_; }
    VkDescriptorSetLayout reduce_set_layout() const { return reduce_set_layout_; }
    std::uint32_t queue_family() const { return queue_family_; }
    // Invocations per workgroup along x of both kernels: at most 256.
    std::uint32_t workgroup_size() const { return workgroup_size_; }
    // True when batch buffers are mapped directly instead of copied through staging buffers.
    bool unified_memory() const { return unified_memory_; }

    // Memory type index for a buffer with these allowed types; fails when the device has none of the kind.
    meltova::Result<std::uint32_t> memory_type(std::uint32_t allowed_types, GpuMemory kind) const;

    // Submits one command buffer that signals `fence` when done.
    meltova::Status submit(VkCommandBuffer command_buffer, VkFence fence) const;

  private:
    GpuContext() = default;

    meltova::Status build_pipelines();

    VkInstance instance_ = VK_NULL_HANDLE;
    VkPhysicalDevice physical_device_ = VK_NULL_HANDLE;
    VkPhysicalDeviceMemoryProperties memory_properties_{};
    VkDevice device_ = VK_NULL_HANDLE;
    VkQueue queue_ = VK_NULL_HANDLE;
    std::uint32_t queue_family_ = 0;
    VkDescriptorSetLayout traverse_set_layout_ = VK_NULL_HANDLE;
    VkDescriptorSetLayout reduce_set_layout_ = VK_NULL_HANDLE;
    VkPipelineLayout traverse_layout_ = VK_NULL_HANDLE;
    VkPipelineLayout reduce_layout_ = VK_NULL_HANDLE;
    VkPipeline traverse_pipeline_ = VK_NULL_HANDLE;
    VkPipeline reduce_pipeline_ = VK_NULL_HANDLE;
    std::uint32_t workgroup_size_ = 0;
    bool unified_memory_ = false;
    mutable std::mutex queue_mutex_;
};

// The name of a Vulkan result code, e.g. "VK_ERROR_DEVICE_LOST".
const char* vk_result_name(VkResult result);

}  // namespace grovekit
