#pragma once

#include <array>
#include <string>
#include <string_view>

namespace meltova {

// Names the calling thread. The full name is kept for log lines; the OS gets at most its first 15 bytes.
void set_current_thread_name(std::string name);

// The calling thread's name, or "ThreadId(N)" for a thread that was never named (N counts threads from 1).
std::string_view current_thread_name();

// While it lives, gives the calling thread the OS name `name` (at most 15 bytes; log lines keep the thread's own
// name), so that the threads a library starts from it, which inherit their creator's OS name, are told apart from
// it, as htslib's compression threads from the thread that opened the file. The old OS name comes back after.
//
// Thread safety: made and dropped on one thread.
class ChildThreadName {
  public:
    explicit ChildThreadName(std::string_view name);
    ~ChildThreadName();
    ChildThreadName(const ChildThreadName&) = delete;
    ChildThreadName& operator=(const ChildThreadName&) = delete;

  private:
    std::array<char, 16> old_{};
    bool restore_ = false;
};

}  // namespace meltova
