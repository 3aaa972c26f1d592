#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace meltova::mbias::testing {

// A row of the per-read BED, which `mbias --bed` takes.
inline constexpr std::string_view kPerReadRow = "chr1\t10\t20\tread1\t60\t+\t0\t10\t0\t0\t0\t\t\t\t\t\n";

// Writes an executable shell script that records its arguments (NUL-separated) in `record`, runs `body` and exits
// with `exit_code`.
void write_recorder(const std::filesystem::path& script, const std::filesystem::path& record, int exit_code = 0,
                    std::string_view body = "");

// The arguments a recorder received, in order; empty when it did not run.
std::vector<std::string> recorded_arguments(const std::filesystem::path& record);

// Writes a file with the given text and execute permission.
void write_executable(const std::filesystem::path& path, std::string_view text);

}  // namespace meltova::mbias::testing
