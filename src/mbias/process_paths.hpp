#pragma once

#include <filesystem>

#include "utils/result.hpp"

namespace meltova::mbias {

// The path of the running executable with symbolic links resolved; the report is the system error.
Result<std::filesystem::path> current_executable();

// The working directory; the report is the system error.
Result<std::filesystem::path> current_working_directory();

}  // namespace meltova::mbias
