#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <sys/wait.h>

#include "bed/bed_record.hpp"
#include "bed/writer/bed_sink.hpp"
#include "utils/log_config.hpp"
#include "utils/report.hpp"

namespace meltova::bed_test {

// A fresh directory under the system temporary directory, removed with its content at the end of the scope.
class TempDir {
  public:
    TempDir() {
        std::random_device seed;
        path_ = std::filesystem::temp_directory_path() / ("meltova-bed-test-" + std::to_string(seed()));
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

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file(const std::string& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

struct CommandResult {
    int status = -1;
    std::string output;  // standard output only
};

// Runs a shell command; its standard error goes to /dev/null.
inline CommandResult run_command(const std::string& command) {
    CommandResult result;
    FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
    const int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

inline std::vector<std::string> lines_of(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t end = text.find('\n', begin);
        lines.emplace_back(text.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin));
        if (end == std::string_view::npos) break;
        begin = end + 1;
    }
    return lines;
}

inline std::size_t count_of(std::string_view text, std::string_view needle) {
    std::size_t count = 0;
    for (std::size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + 1)) ++count;
    return count;
}

// The log lines written to standard error while `body` runs, under `filter` ("warn", "debug").
template <class F>
std::string captured_log(std::string_view filter, F&& body) {
    log::reconfigure(log::LogConfig{log::Filter::from_base(filter), false, false});
    testing::internal::CaptureStderr();
    body();
    std::string out = testing::internal::GetCapturedStderr();
    log::reconfigure(log::LogConfig{log::Filter::from_base("off"), false, false});
    return out;
}

inline bool chain_contains(const Report& report, std::string_view message) {
    for (const std::string& entry : report.chain()) {
        if (entry == message) return true;
    }
    return false;
}

// A row kind whose rows are given as text: the line is written as it stands, followed by "\n".
struct TextRow {
    static constexpr std::string_view kHeader = "#chr\tstart\tend";
    std::string text;
    Status write(bed::BedSink& sink) const {
        MELTOVA_TRY(sink.write(text));
        return sink.write('\n');
    }
};

// The same with the calls-BED header.
struct CallsTextRow {
    static constexpr std::string_view kHeader =
        "#chr\tstart\tend\tname\tbeta_est\tstrand\tunmod\tmod\tno_snp\tsnp\tcoverage\tgenotype\tgt_p_score\t"
        "gt_conf_score\tcpg";
    std::string text;
    Status write(bed::BedSink& sink) const {
        MELTOVA_TRY(sink.write(text));
        return sink.write('\n');
    }
};

}  // namespace meltova::bed_test
