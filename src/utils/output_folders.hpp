#pragma once

#include <string>
#include <vector>

#include "utils/result.hpp"

namespace meltova {

// The folders above the output file `path` that do not exist yet, from the outermost: those that
// `make_output_folders` creates. None for standard output ("-") and for a file whose folder exists.
std::vector<std::string> missing_folders(const std::string& path);

// Creates the folders missing above the output file `path` and gives them, from the outermost, for the commit of the
// output to sync (`StagedOutput::sync_made_folders`). Nothing to do for standard output ("-"). Errors: the file-system
// error.
Result<std::vector<std::string>> make_output_folders(const std::string& path);

}  // namespace meltova
