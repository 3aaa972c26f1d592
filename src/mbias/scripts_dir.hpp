#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "utils/result.hpp"

namespace meltova::mbias {

// Finds the directory that holds the report script.
//
// A `named` directory is taken when it exists, else it is an error. Without one, "scripts" is tried beside the
// `executable`, then in the `working_directory` (either given as the system error when it is unknown); a candidate
// that cannot be formed is logged as a warning and skipped, one that does not exist is logged at debug level. When
// none exists, the error lists the candidates tried and suggests naming the directory. Every error is wrapped in
// "Failed to find R scripts directory".
Result<std::filesystem::path> locate_scripts_dir(const std::optional<std::string>& named,
                                                 const Result<std::filesystem::path>& executable,
                                                 const Result<std::filesystem::path>& working_directory);

}  // namespace meltova::mbias
