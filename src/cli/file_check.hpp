#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace meltova::cli {

// Why a path names no existing regular file (a trailing slash fails as well).
enum class FileProblem { Missing, NotAFile };
std::optional<FileProblem> file_problem(std::string_view path);

// The validator of an input file option: "File does not exist: {path}" or "Not a file: {path}", or none.
std::optional<std::string> existing_file(std::string_view path);

}  // namespace meltova::cli
