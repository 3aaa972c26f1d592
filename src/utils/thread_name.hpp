#pragma once

#include <string>
#include <string_view>

namespace meltova {

// Names the calling thread. The full name is kept for log lines; the OS gets at most its first 15 bytes.
void set_current_thread_name(std::string name);

// The calling thread's name, or "ThreadId(N)" for a thread that was never named (N counts threads from 1).
std::string_view current_thread_name();

}  // namespace meltova
