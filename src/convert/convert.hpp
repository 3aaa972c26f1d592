#pragma once

#include "convert/convert_params.hpp"
#include "utils/result.hpp"

namespace meltova::convert {

// The `convert` subcommand: decides the input and output formats (given, or guessed from the file names), refuses
// an output that is the input file itself, and runs the one conversion the pair of formats asks for.
Status convert(const ConvertParams& params);

}  // namespace meltova::convert
