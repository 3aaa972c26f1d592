#pragma once

#include <cstddef>

#include "utils/hts_handles.hpp"
#include "utils/result.hpp"

namespace meltova {

// An htslib thread pool of `threads` threads for BGZF compression; none (an empty owner) at one thread or fewer,
// where the writing thread compresses itself. Error: "htslib could not start {threads} threads".
Result<hts::ThreadPoolPtr> compression_pool(std::size_t threads);

}  // namespace meltova
