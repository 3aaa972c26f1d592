/*
 * Classifies a path as missing, not a regular file, or acceptable, and turns that classification
 * into the message an input-file validator returns.
 */
#include "cli/file_check.hpp"

#include <filesystem>
#include <system_error>

#include <fmt/format.h>

namespace meltova::cli {

std::optional<FileProblem> file_problem(std::string_view path) {
    std::error_code error;
    const std::filesystem::path file(path);
    // The error_code overloads do not throw; a filesystem error makes exists report false, so the
    // path counts as Missing.
    if (!std::filesystem::exists(file, error)) return FileProblem::Missing;
    if (!std::filesystem::is_regular_file(file, error)) return FileProblem::NotAFile;
    return std::nullopt;
}

std::optional<std::string> existing_file(std::string_view path) {
    const std::optional<FileProblem> problem = file_problem(path);
    if (!problem) return std::nullopt;
    if (*problem == FileProblem::Missing) return fmt::format("File does not exist: {}", path);
    return fmt::format("Not a file: {}", path);
}

}  // namespace meltova::cli
