#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <sys/wait.h>

#include "support/temp_dir.hpp"

namespace meltova::cli::testing {

struct CommandRun {
    int status = -1;
    std::string output;  // standard output and standard error
};

// Runs `command` with /bin/sh and collects its output.
inline CommandRun run_command(const std::string& command) {
    CommandRun run;
    std::FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) run.output.append(buffer, n);
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// A file in a directory of its own for the running test, inside a temporary directory that is removed with everything
// in it when the test process ends.
inline std::filesystem::path write_file(const std::string& name, const std::string& content) {
    static const test_support::TempDir files;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::filesystem::path dir = files.path() / (std::string(info->test_suite_name()) + "-" + info->name());
    std::filesystem::create_directories(dir);
    const std::filesystem::path path = dir / name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

}  // namespace meltova::cli::testing
