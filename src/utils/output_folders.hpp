#pragma once

#include <string>
#include <vector>

#include "utils/result.hpp"

namespace meltova {

// The folders above the output file `path` that do not exist yet, from the outermost: those that
// `make_output_folders` creates. None for standard output ("-") and for a file whose folder exists.
std::vector<std::string> missing_folders(const std::string& path);

// Creates the folders missing above the output file `path`. The commit of the output then created for `path`
// (`StagedOutput::create`) syncs each of them into its folder after its renames, up to the folder that held the
// outermost, so that a crash after the commit cannot lose them. Nothing to do for standard output ("-"). Errors: the
// file-system error.
Status make_output_folders(const std::string& path);

// The folders that `make_output_folders(path)` created, from the outermost, given once: a second call gives none.
//
// Thread safety: safe from any thread, as is `make_output_folders`.
std::vector<std::string> take_made_folders(const std::string& path);

}  // namespace meltova
