#include "stand_ins.hpp"

#include <fmt/format.h>

#include "support/files.hpp"

namespace meltova::mbias::testing {

namespace {

// Wraps text in single quotes for the shell and turns each embedded quote into '\'' (close,
// escaped quote, reopen). For example, a'b becomes 'a'\''b'.
std::string shell_quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace

void write_executable(const std::filesystem::path& path, std::string_view text) {
    test_support::write_file(path, text);
    // The add option keeps the file's existing bits and adds owner read, write and execute.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
}

void write_recorder(const std::filesystem::path& script, const std::filesystem::path& record, int exit_code,
                    std::string_view body) {
    // printf reuses its format for each argument, so every argument is written followed by one NUL
    // byte. The record is written before body runs, so the arguments survive even if body kills
    // the shell.
    write_executable(script, fmt::format("#!/bin/sh\nprintf '%s\\0' \"$@\" > {}\n{}\nexit {}\n",
                                         shell_quoted(record.string()), body, exit_code));
}

std::vector<std::string> recorded_arguments(const std::filesystem::path& record) {
    std::vector<std::string> args;
    const std::string text = test_support::read_file(record);
    std::size_t start = 0;
    // Every argument ends in a NUL, so each slice between NULs is one argument, in order. Any text
    // after the last NUL is dropped.
    for (std::size_t end = text.find('\0'); end != std::string::npos; end = text.find('\0', start)) {
        args.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return args;
}

}  // namespace meltova::mbias::testing
