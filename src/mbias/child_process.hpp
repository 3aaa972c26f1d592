#pragma once

#include <string>
#include <vector>

#include "utils/result.hpp"

namespace meltova::mbias {

// How a child process ended, from its wait status.
//
// Thread safety: a value type.
class ExitStatus {
  public:
    explicit ExitStatus(int wait_status) : wait_status_(wait_status) {}

    // Exited with code 0.
    bool success() const;
    // "exit status: 3", "signal: 9 (SIGKILL)", "signal: 6 (SIGABRT) (core dumped)".
    std::string to_string() const;

  private:
    int wait_status_;
};

// Starts `program` with `arguments` (the program itself is the first argument the child sees) and waits for it.
// A program without a slash is looked up in the search path. The child inherits the standard streams, the
// environment and the working directory. Errors: the system error when the child cannot be started or waited for.
Result<ExitStatus> run_child(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace meltova::mbias
