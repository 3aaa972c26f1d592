#pragma once

#include <cstdint>
#include <memory>

#include <vulkan/vulkan.h>

#include "grovekit/gpu/gpu_context.hpp"
#include "utils/result.hpp"

namespace grovekit {

// One Vulkan buffer with its own memory; host-visible kinds stay mapped for the buffer's whole life. Keeps its
// context alive.
//
// Thread safety: none; owned by one forest (or shared read-only once filled).
class GpuBuffer {
  public:
    static meltova::Result<GpuBuffer> create(std::shared_ptr<const GpuContext> context, std::uint64_t size,
                                             VkBufferUsageFlags usage, GpuMemory memory);

    // An empty buffer that owns nothing.
    GpuBuffer() = default;
    GpuBuffer(GpuBuffer&& other) noexcept;
    GpuBuffer& operator=(GpuBuffer&& other) noexcept;
    ~GpuBuffer();

    VkBuffer handle() const { return buffer_; }
    std::uint64_t size() const { return size_; }
    // The mapped bytes; null for device-local buffers.
    void* mapped() const { return mapped_; }

  private:
    void release();

    std::shared_ptr<const GpuContext> context_;
    VkBuffer buffer_ = VK_NULL_HANDLE;
    VkDeviceMemory memory_ = VK_NULL_HANDLE;
    void* mapped_ = nullptr;
    std::uint64_t size_ = 0;
};

}  // namespace grovekit
