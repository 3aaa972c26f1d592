/*
 * Runs a command line under bash with `$MELTOVA` exported, sends its standard output and standard
 * error to two files in a fresh temporary folder, reads both back into a `ProgramRun` and removes
 * the folder. `quote` turns each value put into the script into one single-quoted shell word.
 */
#include "run_program.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fmt/format.h>
#include <sys/wait.h>
#include <unistd.h>

namespace meltova::testing {
namespace {

std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each quote closes the quoting, adds an escaped quote and reopens it, so `it's` becomes
// `'it'\''s'`.
std::string quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

}  // namespace

ProgramRun run_shell(const std::string& command_line) {
    std::string pattern = (std::filesystem::temp_directory_path() / "meltova-run-XXXXXX").string();
    const std::filesystem::path dir = mkdtemp(pattern.data());
    const auto out_path = dir / "out";
    const auto err_path = dir / "err";
    // The braces let one set of redirections cover every command in the line. The newline before
    // `}` closes the group even when the line ends without a semicolon. Reading /dev/null keeps
    // the program off the terminal.
    const std::string script = fmt::format("export MELTOVA={}; {{ {}\n}} >{} 2>{} </dev/null", quote(MELTOVA_BINARY),
                                           command_line, quote(out_path), quote(err_path));
    // std::system runs its own shell, so the whole script is quoted again as the single argument
    // of `bash -c`.
    const int raw = std::system(fmt::format("bash -c {}", quote(script)).c_str());
    ProgramRun run;
    // The raw value is a wait status: an exit gives its code and a signal gives 128 plus its
    // number, so SIGTERM (15) gives 143. Anything else leaves -1.
    if (WIFEXITED(raw))
        run.status = WEXITSTATUS(raw);
    else if (WIFSIGNALED(raw))
        run.status = 128 + WTERMSIG(raw);
    run.out = slurp(out_path);
    run.err = slurp(err_path);
    std::filesystem::remove_all(dir);
    return run;
}

}  // namespace meltova::testing
