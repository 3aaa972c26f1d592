#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "utils/report.hpp"

namespace grovekit {

// Texts of the failures of GPU set-up and of GPU batches. Errors travel as `meltova::Report`s whose innermost
// message is one of these texts.

// No Vulkan driver, no physical device, or no device with a compute queue.
inline constexpr std::string_view kNoAdapterMessage =
    "no suitable GPU adapter found; in headless / HPC / SLURM environments this typically means the Vulkan ICD is "
    "not linked to the allocated GPU";

// The note that the program's set-up attaches to every failure to create a GPU context.
inline constexpr std::string_view kGpuChecklistNote =
    "Checklist:\n"
    "  1. Confirm the GPU is allocated (SLURM: `--gres=gpu:1`; verify with `nvidia-smi`).\n"
    "  2. Export the Vulkan ICD explicitly:\n"
    "     export VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/nvidia_icd.json\n"
    "  3. Load cluster modules if required (e.g. `module load cuda vulkan`).\n"
    "  4. Confirm Vulkan works inside the job with `vulkaninfo --summary`.";

// "GPU device creation failed: <source>", or, when the device fell short of a required limit, the longer text that
// points at an unlinked driver.
std::string device_creation_message(std::string_view source, bool limits_exceeded);

// A duration as "10s", "1.5s", "250ms", "20µs" or "0ns".
std::string format_duration(std::chrono::nanoseconds duration);

// "GPU timed out during <step> after <duration>".
meltova::Report gpu_timeout(std::string_view step, std::chrono::nanoseconds timeout);

// Wraps a failure of `GpuForest::from_flat_forest` for the user: the context "Failed to initialise GPU context" and
// the checklist note.
meltova::Report gpu_setup_failure(meltova::Report error);

}  // namespace grovekit
