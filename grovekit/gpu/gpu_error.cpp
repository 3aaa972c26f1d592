/*
 * Builds the user-facing texts of GPU failures: device-creation messages, durations scaled to the
 * largest unit they reach, timeout reports, and set-up failures wrapped with a context line and
 * the checklist note.
 */
#include "grovekit/gpu/gpu_error.hpp"

#include <cstdint>

#include <fmt/core.h>

namespace grovekit {

std::string device_creation_message(std::string_view source, bool limits_exceeded) {
    if (!limits_exceeded) return fmt::format("GPU device creation failed: {}", source);
    return fmt::format(
        "GPU device creation failed ({}); `allowed: 0` for a compute limit indicates Vulkan found no real adapter with "
        "compute support — the Vulkan ICD is likely not linked to the allocated device",
        source);
}

namespace {

// The value in `unit`s with up to nine decimals, trailing zeros dropped.
std::string scaled(std::uint64_t value, std::uint64_t unit, std::string_view suffix) {
    std::string text = fmt::format("{}", value / unit);
    if (const std::uint64_t rest = value % unit; rest != 0) {
        // Pads the remainder to the unit's digit count minus one, so 1'500'000'000 ns with unit
        // 1'000'000'000 gives "500000000", trimmed to "5", for "1.5s".
        std::string decimals = fmt::format("{:0{}}", rest, std::to_string(unit).size() - 1);
        while (decimals.back() == '0') decimals.pop_back();
        text += "." + decimals;
    }
    return text + std::string(suffix);
}

}  // namespace

std::string format_duration(std::chrono::nanoseconds duration) {
    // Negative durations clamp to zero and print "0ns"; each branch picks the largest unit the
    // value reaches, so 250'000'000 ns gives "250ms".
    const auto ns = static_cast<std::uint64_t>(duration.count() < 0 ? 0 : duration.count());
    if (ns >= 1'000'000'000) return scaled(ns, 1'000'000'000, "s");
    if (ns >= 1'000'000) return scaled(ns, 1'000'000, "ms");
    if (ns >= 1'000) return scaled(ns, 1'000, "µs");
    return fmt::format("{}ns", ns);
}

meltova::Report gpu_timeout(std::string_view step, std::chrono::nanoseconds timeout) {
    return meltova::Report(fmt::format("GPU timed out during {} after {}", step, format_duration(timeout)));
}

meltova::Report gpu_setup_failure(meltova::Report error) {
    return std::move(error.context("Failed to initialise GPU context").note(std::string(kGpuChecklistNote)));
}

}  // namespace grovekit
