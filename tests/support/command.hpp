#pragma once

#include <string>

namespace meltova::test_support {

// Where a command's standard error goes.
enum class StandardError {
    Inherit,  // to the test's own standard error
    Capture,  // into the output, interleaved with standard output
    Discard,  // to /dev/null
};

struct CommandResult {
    int status = -1;     // exit status; -1 when the command could not start or did not exit normally
    std::string output;  // standard output, with standard error when captured
};

// Runs a command line with /bin/sh and collects its standard output.
CommandResult run_command(const std::string& command, StandardError error = StandardError::Inherit);

}  // namespace meltova::test_support
