#pragma once

#include <string_view>

#include "utils/result.hpp"

namespace meltova::bed {

// Checks that `line` is a per-read BED row as `PerRead::write` writes it: 16 tab-separated columns, the numbers in
// decimal within the widths of their fields, the orientation "+" or "-", and each position list empty or decimal
// numbers separated by ",". Errors: "it has {n} columns, where a per-read BED row has 16", or "its {name} column holds
// `{value}`, where the per-read writer writes {what}".
Status check_per_read_row(std::string_view line);

}  // namespace meltova::bed
