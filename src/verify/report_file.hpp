#pragma once

#include <string>
#include <string_view>

#include "utils/result.hpp"

namespace meltova::verify {

// A report output. A file is written under a temporary name beside it and renamed over the path only after a
// checked close, so a failed run never leaves a half-written report under the path; "-" is standard output.
// Errors carry the OS error; the caller adds its context.
//
// Ownership: owns the descriptor and the temporary file, which is removed unless committed.
// Thread safety: one thread.
class ReportFile {
  public:
    static Result<ReportFile> create(const std::string& path);
    ReportFile(ReportFile&& other) noexcept;
    ReportFile& operator=(ReportFile&&) = delete;
    ~ReportFile();

    Status write(std::string_view text);
    // Closes the file (or flushes standard output) and moves it to its path.
    Status commit();

  private:
    ReportFile(std::string path, std::string temporary, int fd)
        : path_(std::move(path)), temporary_(std::move(temporary)), fd_(fd) {}

    std::string path_;
    std::string temporary_;  // empty for standard output and once committed
    int fd_ = -1;
};

}  // namespace meltova::verify
