#pragma once

#include <string>
#include <vector>

#include "utils/log_filter.hpp"

namespace meltova::log {

// How log lines are filtered and laid out.
struct LogConfig {
    Filter filter;
    bool show_thread_names = false;
    bool color = true;
};

// Installs the process-wide log. Returns false, changing nothing, when one is already installed.
// Call on the main thread before other threads start.
bool install(LogConfig config);

// Replaces the installed configuration (or installs it). For tests, which set up logging more than once.
void reconfigure(LogConfig config);

// The spans active on the calling thread, innermost first, each "target::name" with its fields in braces.
std::vector<std::string> current_span_trace();

}  // namespace meltova::log
