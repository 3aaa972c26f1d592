/*
 * Sets up the one Vulkan device the GPU code runs on, plus its two compute pipelines. create makes
 * an instance and picks the highest-ranked physical device that has a compute queue and Vulkan
 * 1.1. It checks that device's limits and memory types, creates a device with one queue, and then
 * calls build_pipelines. On any failure it returns an error, and the partly built context tears
 * down what exists. After creation the context is shared read-only: memory_type picks allocation
 * types for buffers, and submit serialises queue submissions behind a mutex.
 */
#include "grovekit/gpu/gpu_context.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "grovekit/gpu/gpu_error.hpp"
#include "grovekit/gpu/reduce_spv.h"
#include "grovekit/gpu/traverse_spv.h"

namespace grovekit {

// Any code not listed, including positive status codes other than the four named, maps to
// "VK_ERROR_UNKNOWN".
const char* vk_result_name(VkResult result) {
    switch (result) {
        case VK_SUCCESS:
            return "VK_SUCCESS";
        case VK_NOT_READY:
            return "VK_NOT_READY";
        case VK_TIMEOUT:
            return "VK_TIMEOUT";
        case VK_INCOMPLETE:
            return "VK_INCOMPLETE";
        case VK_ERROR_OUT_OF_HOST_MEMORY:
            return "VK_ERROR_OUT_OF_HOST_MEMORY";
        case VK_ERROR_OUT_OF_DEVICE_MEMORY:
            return "VK_ERROR_OUT_OF_DEVICE_MEMORY";
        case VK_ERROR_INITIALIZATION_FAILED:
            return "VK_ERROR_INITIALIZATION_FAILED";
        case VK_ERROR_DEVICE_LOST:
            return "VK_ERROR_DEVICE_LOST";
        case VK_ERROR_MEMORY_MAP_FAILED:
            return "VK_ERROR_MEMORY_MAP_FAILED";
        case VK_ERROR_LAYER_NOT_PRESENT:
            return "VK_ERROR_LAYER_NOT_PRESENT";
        case VK_ERROR_EXTENSION_NOT_PRESENT:
            return "VK_ERROR_EXTENSION_NOT_PRESENT";
        case VK_ERROR_FEATURE_NOT_PRESENT:
            return "VK_ERROR_FEATURE_NOT_PRESENT";
        case VK_ERROR_INCOMPATIBLE_DRIVER:
            return "VK_ERROR_INCOMPATIBLE_DRIVER";
        case VK_ERROR_TOO_MANY_OBJECTS:
            return "VK_ERROR_TOO_MANY_OBJECTS";
        case VK_ERROR_OUT_OF_POOL_MEMORY:
            return "VK_ERROR_OUT_OF_POOL_MEMORY";
        default:
            return "VK_ERROR_UNKNOWN";
    }
}

namespace {

// Example: ("submit GPU work", VK_ERROR_DEVICE_LOST) gives "Failed to submit GPU work:
// VK_ERROR_DEVICE_LOST".
meltova::Report vulkan_failure(std::string_view what, VkResult result) {
    return meltova::Report(fmt::format("Failed to {}: {}", what, vk_result_name(result)));
}

// A higher rank wins in create: discrete 4, integrated 3, virtual 2, CPU 1, any other type 0.
int device_rank(VkPhysicalDeviceType type) {
    switch (type) {
        case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU:
            return 4;
        case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU:
            return 3;
        case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU:
            return 2;
        case VK_PHYSICAL_DEVICE_TYPE_CPU:
            return 1;
        default:
            return 0;
    }
}

// The first queue family that runs compute work, if any.
std::optional<std::uint32_t> compute_queue_family(VkPhysicalDevice device) {
    // The usual two-call query: the first call gets the count, and the second fills the vector.
    std::uint32_t count = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(device, &count, nullptr);
    std::vector<VkQueueFamilyProperties> families(count);
    vkGetPhysicalDeviceQueueFamilyProperties(device, &count, families.data());
    for (std::uint32_t i = 0; i < count; ++i) {
        // A family must also offer at least one queue; the returned index is the family's position
        // in the driver's list.
        if ((families[i].queueFlags & VK_QUEUE_COMPUTE_BIT) != 0 && families[i].queueCount > 0) return i;
    }
    return std::nullopt;
}

// The first limit the device falls short of, as "Limit 'name' value <required> is better than allowed <offered>".
std::optional<std::string> missing_limit(const VkPhysicalDeviceLimits& limits) {
    struct Check {
        const char* name;
        std::uint64_t required;
        std::uint64_t offered;
    };
    // Checked in this order, so only the first shortfall is reported; each value is compared as a
    // 64-bit unsigned number.
    const std::array checks{
        Check{"maxStorageBufferRange", kMaxStorageBindingBytes, limits.maxStorageBufferRange},
        Check{"maxComputeWorkGroupInvocations", kMaxWorkgroupSize, limits.maxComputeWorkGroupInvocations},
        Check{"maxComputeWorkGroupSize[0]", 256, limits.maxComputeWorkGroupSize[0]},
        Check{"maxComputeWorkGroupSize[1]", 256, limits.maxComputeWorkGroupSize[1]},
        Check{"maxComputeWorkGroupSize[2]", 64, limits.maxComputeWorkGroupSize[2]},
        Check{"maxComputeWorkGroupCount[0]", kMaxWorkgroupsPerDimension, limits.maxComputeWorkGroupCount[0]},
        Check{"maxComputeWorkGroupCount[1]", kMaxWorkgroupsPerDimension, limits.maxComputeWorkGroupCount[1]},
        Check{"maxComputeWorkGroupCount[2]", kMaxWorkgroupsPerDimension, limits.maxComputeWorkGroupCount[2]},
        Check{"maxPerStageDescriptorStorageBuffers", 8, limits.maxPerStageDescriptorStorageBuffers},
        Check{"maxBoundDescriptorSets", 4, limits.maxBoundDescriptorSets},
    };
    for (const Check& check : checks) {
        // Example: a device offering maxBoundDescriptorSets 2 fails here, with required 4 and
        // offered 2.
        if (check.offered < check.required) {
            return fmt::format("Limit '{}' value {} is better than allowed {}", check.name, check.required,
                               check.offered);
        }
    }
    return std::nullopt;
}

bool has_memory_type(const VkPhysicalDeviceMemoryProperties& properties, VkMemoryPropertyFlags flags) {
    for (std::uint32_t i = 0; i < properties.memoryTypeCount; ++i) {
        // A type matches only if it has every bit in `flags`, not just some of them.
        if ((properties.memoryTypes[i].propertyFlags & flags) == flags) return true;
    }
    return false;
}

constexpr VkMemoryPropertyFlags kHostFlags = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
// Memory that the host can map and the device reads locally; create prefers it unless staging is
// forced.
constexpr VkMemoryPropertyFlags kUnifiedFlags = kHostFlags | VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;

meltova::Result<VkDescriptorSetLayout> make_set_layout(VkDevice device, std::uint32_t bindings) {
    // Binding i is storage buffer i, with one descriptor each, visible only to compute shaders.
    std::vector<VkDescriptorSetLayoutBinding> entries(bindings);
    for (std::uint32_t i = 0; i < bindings; ++i) {
        entries[i].binding = i;
        entries[i].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
        entries[i].descriptorCount = 1;
        entries[i].stageFlags = VK_SHADER_STAGE_COMPUTE_BIT;
    }
    VkDescriptorSetLayoutCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    info.bindingCount = bindings;
    info.pBindings = entries.data();
    VkDescriptorSetLayout layout = VK_NULL_HANDLE;
    if (const VkResult r = vkCreateDescriptorSetLayout(device, &info, nullptr, &layout); r != VK_SUCCESS) {
        return vulkan_failure("create a descriptor set layout", r);
    }
    return layout;
}

meltova::Result<VkPipelineLayout> make_pipeline_layout(VkDevice device, VkDescriptorSetLayout set_layout) {
    VkPipelineLayoutCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    info.setLayoutCount = 1;
    info.pSetLayouts = &set_layout;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    if (const VkResult r = vkCreatePipelineLayout(device, &info, nullptr, &layout); r != VK_SUCCESS) {
        return vulkan_failure("create a pipeline layout", r);
    }
    return layout;
}

// A compute pipeline from embedded SPIR-V with the workgroup size as specialisation constant 0.
meltova::Result<VkPipeline> make_pipeline(VkDevice device, VkPipelineLayout layout, std::span<const std::uint32_t> code,
                                          std::uint32_t workgroup_size) {
    VkShaderModuleCreateInfo module_info{};
    module_info.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
    module_info.codeSize = code.size_bytes();
    module_info.pCode = code.data();
    VkShaderModule module = VK_NULL_HANDLE;
    if (const VkResult r = vkCreateShaderModule(device, &module_info, nullptr, &module); r != VK_SUCCESS) {
        return vulkan_failure("create a shader module", r);
    }
    // Constant id 0 reads 4 bytes at offset 0 of `workgroup_size`.
    const VkSpecializationMapEntry entry{0, 0, sizeof(std::uint32_t)};
    VkSpecializationInfo specialization{};
    specialization.mapEntryCount = 1;
    specialization.pMapEntries = &entry;
    specialization.dataSize = sizeof(workgroup_size);
    specialization.pData = &workgroup_size;
    VkComputePipelineCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO;
    info.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    info.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
    info.stage.module = module;
    info.stage.pName = "main";
    info.stage.pSpecializationInfo = &specialization;
    info.layout = layout;
    VkPipeline pipeline = VK_NULL_HANDLE;
    const VkResult r = vkCreateComputePipelines(device, VK_NULL_HANDLE, 1, &info, nullptr, &pipeline);
    // The module is needed only while the pipeline is created, so it is destroyed whether or not
    // creation succeeded.
    vkDestroyShaderModule(device, module, nullptr);
    if (r != VK_SUCCESS) return vulkan_failure("create a compute pipeline", r);
    return pipeline;
}

}  // namespace

meltova::Result<std::shared_ptr<const GpuContext>> GpuContext::create(const GpuContextOptions& options) {
    // Any early return below drops this pointer, and the destructor then frees whatever handles
    // were already created.
    std::shared_ptr<GpuContext> context(new GpuContext());

    VkApplicationInfo app{};
    app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    app.pApplicationName = "grovekit";
    app.apiVersion = VK_API_VERSION_1_1;
    VkInstanceCreateInfo instance_info{};
    instance_info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    instance_info.pApplicationInfo = &app;
    if (const VkResult r = vkCreateInstance(&instance_info, nullptr, &context->instance_); r != VK_SUCCESS) {
        context->instance_ = VK_NULL_HANDLE;
        // A driver that cannot serve Vulkan at all is reported the same way as having no usable
        // adapter.
        if (r == VK_ERROR_INCOMPATIBLE_DRIVER) return meltova::Report(std::string(kNoAdapterMessage));
        return meltova::Report(device_creation_message(vk_result_name(r), false));
    }

    std::uint32_t count = 0;
    vkEnumeratePhysicalDevices(context->instance_, &count, nullptr);
    std::vector<VkPhysicalDevice> devices(count);
    vkEnumeratePhysicalDevices(context->instance_, &count, devices.data());
    // Keeps only the handles the second call wrote, in case it returned fewer.
    devices.resize(count);
    // Starting below every rank means even a device of rank 0 is taken if it is the only
    // candidate. Because the test is `rank > best_rank`, the first of several equally ranked
    // devices is kept.
    int best_rank = -1;
    VkPhysicalDeviceProperties properties{};
    for (VkPhysicalDevice device : devices) {
        VkPhysicalDeviceProperties candidate{};
        vkGetPhysicalDeviceProperties(device, &candidate);
        const std::optional<std::uint32_t> family = compute_queue_family(device);
        // Devices without a compute queue, or below Vulkan 1.1, are never chosen.
        if (!family || candidate.apiVersion < VK_API_VERSION_1_1) continue;
        if (const int rank = device_rank(candidate.deviceType); rank > best_rank) {
            best_rank = rank;
            properties = candidate;
            context->physical_device_ = device;
            context->queue_family_ = *family;
        }
    }
    // Example: a machine whose only device lacks a compute family ends here with the no-adapter
    // message.
    if (context->physical_device_ == VK_NULL_HANDLE) return meltova::Report(std::string(kNoAdapterMessage));

    // `properties` holds the chosen device's properties, copied together with it in the loop.
    if (const std::optional<std::string> missing = missing_limit(properties.limits)) {
        return meltova::Report(device_creation_message(*missing, true));
    }
    vkGetPhysicalDeviceMemoryProperties(context->physical_device_, &context->memory_properties_);
    // memory_type asks for exactly these flags for HostStaging buffers, so a device without them
    // is refused outright.
    if (!has_memory_type(context->memory_properties_, kHostFlags)) {
        return meltova::Report(device_creation_message("no host-visible coherent memory type", false));
    }
    // With force_staging set, unified memory is reported absent even when the device has it.
    context->unified_memory_ = !options.force_staging && has_memory_type(context->memory_properties_, kUnifiedFlags);

    const float priority = 1.0F;
    VkDeviceQueueCreateInfo queue_info{};
    queue_info.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
    queue_info.queueFamilyIndex = context->queue_family_;
    queue_info.queueCount = 1;
    queue_info.pQueuePriorities = &priority;
    VkDeviceCreateInfo device_info{};
    device_info.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
    device_info.queueCreateInfoCount = 1;
    device_info.pQueueCreateInfos = &queue_info;
    if (const VkResult r = vkCreateDevice(context->physical_device_, &device_info, nullptr, &context->device_);
        r != VK_SUCCESS) {
        context->device_ = VK_NULL_HANDLE;
        return meltova::Report(device_creation_message(vk_result_name(r), false));
    }
    // Takes queue 0 of the chosen family, the only queue requested.
    vkGetDeviceQueue(context->device_, context->queue_family_, 0, &context->queue_);

    // missing_limit has passed, so invocations are at least kMaxWorkgroupSize. The result is
    // therefore the smaller of maxComputeWorkGroupSize[0] and kMaxWorkgroupSize, and never below
    // min(256, kMaxWorkgroupSize).
    context->workgroup_size_ = std::min({properties.limits.maxComputeWorkGroupInvocations,
                                         properties.limits.maxComputeWorkGroupSize[0], kMaxWorkgroupSize});
    if (meltova::Status built = context->build_pipelines(); !built) {
        return std::move(built).error().context("Failed to build the GPU pipelines");
    }
    return std::shared_ptr<const GpuContext>(std::move(context));
}

meltova::Status GpuContext::build_pipelines() {
    // Set layouts come first because each pipeline layout points at one, and each pipeline points
    // at its layout; traverse binds 4 storage buffers, reduce 2.
    MELTOVA_TRY_ASSIGN(traverse_set_layout_, make_set_layout(device_, 4));
    MELTOVA_TRY_ASSIGN(reduce_set_layout_, make_set_layout(device_, 2));
    MELTOVA_TRY_ASSIGN(traverse_layout_, make_pipeline_layout(device_, traverse_set_layout_));
    MELTOVA_TRY_ASSIGN(reduce_layout_, make_pipeline_layout(device_, reduce_set_layout_));
    // Both shaders are specialised with the same workgroup size chosen in create.
    MELTOVA_TRY_ASSIGN(traverse_pipeline_, make_pipeline(device_, traverse_layout_, traverse_spv, workgroup_size_));
    MELTOVA_TRY_ASSIGN(reduce_pipeline_, make_pipeline(device_, reduce_layout_, reduce_spv, workgroup_size_));
    return {};
}

GpuContext::~GpuContext() {
    if (device_ != VK_NULL_HANDLE) {
        // Waits for submitted work to finish before destroying objects it may still use. Child
        // objects go before the device, and the device before the instance.
        vkDeviceWaitIdle(device_);
        vkDestroyPipeline(device_, traverse_pipeline_, nullptr);
        vkDestroyPipeline(device_, reduce_pipeline_, nullptr);
        vkDestroyPipelineLayout(device_, traverse_layout_, nullptr);
        vkDestroyPipelineLayout(device_, reduce_layout_, nullptr);
        vkDestroyDescriptorSetLayout(device_, traverse_set_layout_, nullptr);
        vkDestroyDescriptorSetLayout(device_, reduce_set_layout_, nullptr);
        vkDestroyDevice(device_, nullptr);
    }
    if (instance_ != VK_NULL_HANDLE) vkDestroyInstance(instance_, nullptr);
}

meltova::Result<std::uint32_t> GpuContext::memory_type(std::uint32_t allowed_types, GpuMemory kind) const {
    // This default applies to any kind other than DeviceLocal and HostStaging: host-visible,
    // coherent and device-local.
    VkMemoryPropertyFlags required = kUnifiedFlags;
    if (kind == GpuMemory::DeviceLocal) required = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
    if (kind == GpuMemory::HostStaging) required = kHostFlags;
    for (std::uint32_t i = 0; i < memory_properties_.memoryTypeCount; ++i) {
        // Bit i of `allowed_types` marks type i as usable for the buffer. Example: allowed 0b0110
        // with type 1 matching returns 1, even if type 2 matches as well.
        if ((allowed_types & (1U << i)) != 0 &&
            (memory_properties_.memoryTypes[i].propertyFlags & required) == required) {
            return i;
        }
    }
    return meltova::Report("Failed to find a GPU memory type for the buffer");
}

meltova::Status GpuContext::submit(VkCommandBuffer command_buffer, VkFence fence) const {
    VkSubmitInfo info{};
    info.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    info.commandBufferCount = 1;
    info.pCommandBuffers = &command_buffer;
    // Vulkan requires vkQueueSubmit to be externally synchronised per queue, so the lock
    // serialises it across threads that share this const context.
    const std::lock_guard lock(queue_mutex_);
    if (const VkResult r = vkQueueSubmit(queue_, 1, &info, fence); r != VK_SUCCESS) {
        return vulkan_failure("submit GPU work", r);
    }
    return {};
}

}  // namespace grovekit
