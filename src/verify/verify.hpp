#pragma once

#include "utils/result.hpp"
#include "verify/verify_params.hpp"

namespace meltova::verify {

// Runs `verify`: loads the predictions, truth and competitor in parallel, prints the text report on standard output
// and writes the JSON and HTML reports when asked. Fails when neither a truth nor a competitor is given, when an
// output would replace an input, when an input cannot be read, or when a report cannot be written.
Status verify(const VerifyParams& params);

}  // namespace meltova::verify
