#pragma once

#include <string>
#include <vector>

#include "utils/result.hpp"

namespace meltova {

// Refuses an output that is one of the inputs, however either path is spelt (links, "./", relative or absolute):
// writing it would destroy the input before it is read. Standard streams ("-") and paths that do not exist are
// skipped. Error: "Input and output are the same file `{output}`" with a note.
Status refuse_output_over_input(const std::vector<std::string>& outputs, const std::vector<std::string>& inputs);

}  // namespace meltova
