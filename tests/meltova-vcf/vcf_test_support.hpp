#pragma once

#include <cstdio>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <sys/wait.h>

// Temporary directories, running bcftools, and reading its output back, for the tests of the VCF writers.
namespace meltova::vcf_testing {

// A fresh directory under the system temporary directory, removed with its content at the end of the scope.
class TempDir {
  public:
    TempDir() {
        std::random_device seed;
        path_ = std::filesystem::temp_directory_path() / ("meltova-vcf-test-" + std::to_string(seed()));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string file(std::string_view name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

struct CommandRun {
    int status = -1;
    std::string output;  // standard output only; standard error goes to the test log
};

inline CommandRun run_command(const std::string& command) {
    CommandRun run;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) run.output.append(buffer, n);
    const int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The lines of `bcftools view -h` (header) or `bcftools view -H` (records) of a file; empty when bcftools fails.
inline std::vector<std::string> bcftools_view(const std::string& path, const char* what) {
    const CommandRun run = run_command(std::string("bcftools view ") + what + " '" + path + "'");
    if (run.status != 0) return {};
    return lines_of(run.output);
}

// The tab-separated columns of a line.
inline std::vector<std::string> columns_of(const std::string& line) {
    std::vector<std::string> columns;
    std::size_t start = 0;
    while (true) {
        const std::size_t tab = line.find('\t', start);
        columns.push_back(line.substr(start, tab - start));
        if (tab == std::string::npos) break;
        start = tab + 1;
    }
    return columns;
}

}  // namespace meltova::vcf_testing
