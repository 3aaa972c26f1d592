/*
 * Runs a command through popen with the chosen redirection, reads its standard output to end of
 * file, and decodes the wait status from pclose.
 */
#include "support/command.hpp"

#include <cstdio>

#include <sys/wait.h>

namespace meltova::test_support {

CommandResult run_command(const std::string& command, StandardError error) {
    std::string line = command;
    // Inherit appends nothing, so standard error goes wherever the test's own goes.
    if (error == StandardError::Capture) line += " 2>&1";
    if (error == StandardError::Discard) line += " 2>/dev/null";
    CommandResult result;
    std::FILE* pipe = ::popen(line.c_str(), "r");
    if (pipe == nullptr) return result;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
    const int status = ::pclose(pipe);
    // Exit 3 gives 3; a command ended by a signal gives -1.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace meltova::test_support
