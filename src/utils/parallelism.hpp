#pragma once

#include <cstddef>
#include <optional>

namespace meltova {

// The number of processors this process may run on (its CPU affinity set), or none when it cannot be determined.
std::optional<std::size_t> available_parallelism();

}  // namespace meltova
