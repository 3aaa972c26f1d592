/*
 * Creates and owns one Vulkan buffer with its dedicated memory, which stays mapped for the
 * buffer's life unless it is device-local. create fills a local GpuBuffer step by step and returns
 * it. On any early failure, the partly built object's destructor releases whatever was made. Moves
 * hand over the handles and leave the source empty.
 */
#include "grovekit/gpu/gpu_buffer.hpp"

#include <utility>

#include <fmt/core.h>

namespace grovekit {

meltova::Result<GpuBuffer> GpuBuffer::create(std::shared_ptr<const GpuContext> context, std::uint64_t size,
                                             VkBufferUsageFlags usage, GpuMemory memory) {
    GpuBuffer buffer;
    buffer.context_ = std::move(context);
    // `size_` is the requested size; the allocation below may be larger, as the driver's
    // requirements decide.
    buffer.size_ = size;
    const VkDevice device = buffer.context_->device();

    VkBufferCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    info.size = size;
    info.usage = usage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    if (const VkResult r = vkCreateBuffer(device, &info, nullptr, &buffer.buffer_); r != VK_SUCCESS) {
        // Each handle whose creation failed is reset to null, so the partial buffer's destructor
        // sees null for it.
        buffer.buffer_ = VK_NULL_HANDLE;
        return meltova::Report(fmt::format("Failed to create a GPU buffer of {} bytes: {}", size, vk_result_name(r)));
    }
    VkMemoryRequirements requirements{};
    vkGetBufferMemoryRequirements(device, buffer.buffer_, &requirements);
    // Fails if no type allowed for the buffer suits `memory`; the buffer created above is then
    // destroyed with the local object.
    MELTOVA_TRY_ASSIGN(const std::uint32_t type, buffer.context_->memory_type(requirements.memoryTypeBits, memory));
    VkMemoryAllocateInfo allocate{};
    allocate.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    allocate.allocationSize = requirements.size;
    allocate.memoryTypeIndex = type;
    if (const VkResult r = vkAllocateMemory(device, &allocate, nullptr, &buffer.memory_); r != VK_SUCCESS) {
        buffer.memory_ = VK_NULL_HANDLE;
        return meltova::Report(
            fmt::format("Failed to allocate {} bytes of GPU memory: {}", requirements.size, vk_result_name(r)));
    }
    if (const VkResult r = vkBindBufferMemory(device, buffer.buffer_, buffer.memory_, 0); r != VK_SUCCESS) {
        return meltova::Report(fmt::format("Failed to bind GPU memory: {}", vk_result_name(r)));
    }
    // Every kind other than DeviceLocal gets memory with host-visible flags (see
    // GpuContext::memory_type), so it can be mapped whole.
    if (memory != GpuMemory::DeviceLocal) {
        if (const VkResult r = vkMapMemory(device, buffer.memory_, 0, VK_WHOLE_SIZE, 0, &buffer.mapped_);
            r != VK_SUCCESS) {
            buffer.mapped_ = nullptr;
            return meltova::Report(fmt::format("Failed to map a GPU buffer: {}", vk_result_name(r)));
        }
    }
    return buffer;
}

// Moving out the context leaves `other` with none, so its release returns without touching the
// handles.
GpuBuffer::GpuBuffer(GpuBuffer&& other) noexcept
    : context_(std::move(other.context_)),
      buffer_(std::exchange(other.buffer_, VK_NULL_HANDLE)),
      memory_(std::exchange(other.memory_, VK_NULL_HANDLE)),
      mapped_(std::exchange(other.mapped_, nullptr)),
      size_(std::exchange(other.size_, 0)) {}

GpuBuffer& GpuBuffer::operator=(GpuBuffer&& other) noexcept {
    if (this != &other) {
        // Frees this buffer's own handles before taking `other`'s.
        release();
        context_ = std::move(other.context_);
        buffer_ = std::exchange(other.buffer_, VK_NULL_HANDLE);
        memory_ = std::exchange(other.memory_, VK_NULL_HANDLE);
        mapped_ = std::exchange(other.mapped_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

GpuBuffer::~GpuBuffer() { release(); }

void GpuBuffer::release() {
    // A default-built or moved-from buffer has no context and owns nothing.
    if (!context_) return;
    const VkDevice device = context_->device();
    // The memory is unmapped before it is freed.
    if (mapped_ != nullptr) vkUnmapMemory(device, memory_);
    vkDestroyBuffer(device, buffer_, nullptr);
    vkFreeMemory(device, memory_, nullptr);
    mapped_ = nullptr;
    buffer_ = VK_NULL_HANDLE;
    memory_ = VK_NULL_HANDLE;
}

}  // namespace grovekit
