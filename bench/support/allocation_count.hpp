#pragma once

#include <cstdint>

namespace meltova::bench {

// Calls of the global operator new in this process so far. Linking the library that defines it replaces operator
// new with a counting one (htslib's own allocations are not counted).
std::uint64_t allocation_count() noexcept;

}  // namespace meltova::bench
