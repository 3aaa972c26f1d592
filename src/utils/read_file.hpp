#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "utils/result.hpp"

namespace meltova {

// The whole content of a file. The error report carries the OS error; callers add their context.
Result<std::vector<std::uint8_t>> read_whole_file(const std::string& path);

}  // namespace meltova
