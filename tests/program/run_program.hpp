#pragma once

#include <string>

namespace meltova::testing {

struct ProgramRun {
    int status = -1;  // exit status, or 128 + signal number
    std::string out;
    std::string err;
};

// Runs a shell command line (bash) with `$MELTOVA` set to the program under test; captures both streams.
ProgramRun run_shell(const std::string& command_line);

}  // namespace meltova::testing
