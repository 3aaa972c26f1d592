#pragma once

#include <chrono>
#include <string>

namespace meltova {

// A duration as a decimal number in the largest of s, ms, µs and ns whose integer part is not zero, with only the
// fraction digits needed: 12.5s, 830.25ms, 1µs, 0ns.
std::string format_debug_duration(std::chrono::nanoseconds duration);

}  // namespace meltova
