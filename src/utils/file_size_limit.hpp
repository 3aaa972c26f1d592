#pragma once

#include "utils/result.hpp"
#include "utils/staged_output.hpp"

namespace meltova {

// `written`, the outcome of a write to `output`. A staged file that has reached this process's file-size limit
// (`ulimit -f`) takes no more bytes: every write to it fails with EFBIG, which htslib's writer threads report without
// the OS error. A failure there is that limit: "Could not write `{path as given}`" over EFBIG, with the limit in a
// note. Any other outcome is returned as it is.
Status report_size_limit(const StagedOutput& output, Status written);

}  // namespace meltova
