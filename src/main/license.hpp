#pragma once

#include <cstdio>
#include <string_view>

#include "utils/result.hpp"

namespace meltova::app {

// The licence of meltova (MIT), as in the LICENSE file of the source tree.
extern const std::string_view kLicenseText;

// The `license` subcommand: writes the licence text to `out`. A failed write is the report "Failed to write license
// text" over the OS error.
Status print_license(std::FILE* out = stdout);

}  // namespace meltova::app
