#pragma once

#include <cstdint>
#include <string>

#include "verify/verify_report.hpp"

namespace meltova::verify {

// Which inputs the run was given; they choose the layout of the overlap block.
struct GivenInputs {
    bool truth = false;
    bool competitor = false;
};

// Decimal digits with "," between groups of three from the right: 1234567 gives "1,234,567".
std::string fmt_n(std::uint64_t count);

// The plain-text report: overlap, metrics against the truth, per-category precision and the methylation comparison.
// The overlap block shows the truth counts when a truth was given, and the competitor counts when a competitor was.
std::string text_report(const VerifyReport& report, GivenInputs given);

}  // namespace meltova::verify
