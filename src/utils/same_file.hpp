#pragma once

#include <string>
#include <vector>

#include "utils/result.hpp"

namespace meltova {

// Refuses an output that is one of the inputs or one of their indexes (input + ".bai", ".crai", ".csi", ".tbi",
// ".fai"), by file identity however either path is spelt (links, "./", relative or absolute): writing it would
// destroy the input before it is read. Standard streams ("-"), paths that do not exist and files that are not
// regular files (devices and pipes are written through, not replaced) are skipped. Call it before opening anything.
// Error: "Input and output are the same file `{output}`" with a note naming the input.
Status refuse_output_over_input(const std::vector<std::string>& outputs, const std::vector<std::string>& inputs);

}  // namespace meltova
