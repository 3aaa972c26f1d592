#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "utils/result.hpp"

namespace meltova::mbias {

// The tabix index of a BED file: the file's name with ".tbi" appended, in the same directory. Nothing when the path
// has no file name.
std::optional<std::filesystem::path> tabix_index_path(const std::filesystem::path& bed_file);

// Makes sure `bed_file` has its ".tbi" index: when the index is missing, runs `tabix` (a program name looked up in
// the search path, or a path) with "-p bed" and the BED path ("./" in front when it begins with '-'), and checks
// that the index appeared. Errors are wrapped in "Failed to create tabix index file".
Status ensure_tabix_index_exists(const std::filesystem::path& bed_file, const std::string& tabix);

}  // namespace meltova::mbias
