/*
 * Starts a program with `posix_spawnp`, waits for it to end and wraps the raw wait status in
 * `ExitStatus`. `ExitStatus` decodes that status with the POSIX wait macros to give a success test
 * and a message.
 */
#include "mbias/child_process.hpp"

#include <cerrno>
#include <cstring>

#include <fmt/format.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

// `posix_spawnp` takes the environment as an array, and passing the global `environ` hands the
// child the parent's own.
extern char** environ;

namespace meltova::mbias {

bool ExitStatus::success() const { return WIFEXITED(wait_status_) && WEXITSTATUS(wait_status_) == 0; }

std::string ExitStatus::to_string() const {
    if (WIFEXITED(wait_status_)) return fmt::format("exit status: {}", WEXITSTATUS(wait_status_));
    if (WIFSIGNALED(wait_status_)) {
        const int signal = WTERMSIG(wait_status_);
        std::string text = fmt::format("signal: {}", signal);
        // For an unknown signal `sigabbrev_np` returns null, and only the number is shown. A known
        // name comes without its prefix, which is why "SIG" is added here.
        if (const char* name = sigabbrev_np(signal)) text += fmt::format(" (SIG{})", name);
        if (WCOREDUMP(wait_status_)) text += " (core dumped)";
        return text;
    }
    return fmt::format("unrecognized wait status: {}", wait_status_);
}

Result<ExitStatus> run_child(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    // The two extra slots hold the program name in front and the null terminator `posix_spawnp`
    // needs at the end.
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    pid_t pid = 0;
    if (const int error = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ); error != 0) {
        return Report::from_errno(error);
    }
    int status = 0;
    // A wait interrupted by a signal (EINTR) is retried. Any other error ends the wait and is
    // returned.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return Report::from_errno(errno);
    }
    return ExitStatus(status);
}

}  // namespace meltova::mbias
