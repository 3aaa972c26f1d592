#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "utils/result.hpp"

namespace meltova {

// An output file written under a temporary name in its own directory and renamed to its final path only by
// `commit`, after the writer has closed it and checked the close. Until then the final path is left untouched; a
// staged output dropped without `commit` removes its temporary files, and SIGINT or SIGTERM remove those of every
// live staged output before the signal ends the process.
//
// Companions are files that htslib writes next to the data under a suffix of its name (".tbi", ".bai", ".csi"):
// `companion(".tbi")` names the temporary one and is renamed to final path + ".tbi" with the data.
//
// Standard output ("-") and paths that exist but are not regular files (/dev/null, pipes) are written directly.
//
// Thread safety: one owner thread at a time; the cleanup registry is shared by all and safe from signal handlers.
class StagedOutput {
  public:
    // Reserves a temporary name next to `path`. Fails when the registry of temporary files is full.
    static Result<StagedOutput> create(const std::string& path);

    StagedOutput(StagedOutput&& other) noexcept;
    StagedOutput& operator=(StagedOutput&& other) noexcept;
    StagedOutput(const StagedOutput&) = delete;
    StagedOutput& operator=(const StagedOutput&) = delete;
    ~StagedOutput();

    // Where the writer writes: the temporary name, or the final path when nothing is staged.
    const std::string& path() const noexcept { return write_path_; }
    const std::string& final_path() const noexcept { return final_path_; }
    bool staged() const noexcept { return write_path_ != final_path_; }

    // The path of a companion file (`path() + suffix`), registered for cleanup.
    Result<std::string> companion(std::string_view suffix);

    // Renames the data and then its companions to their final names. "Could not rename ..." with the OS error.
    Status commit();

  private:
    StagedOutput(std::string final_path, std::string write_path) noexcept
        : final_path_(std::move(final_path)), write_path_(std::move(write_path)) {}
    void discard() noexcept;

    std::string final_path_;
    std::string write_path_;
    std::vector<std::string> suffixes_;
    std::vector<int> slots_;  // registry slots of the data and its companions, in that order
};

// Installs the SIGINT and SIGTERM handlers that remove the temporary files of live staged outputs and then let the
// signal end the process. Idempotent.
void install_staged_output_cleanup();

}  // namespace meltova
