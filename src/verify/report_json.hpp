#pragma once

#include <string>

#include "utils/result.hpp"
#include "verify/verify_report.hpp"

namespace meltova::verify {

enum class JsonStyle : unsigned char {
    Indented,  // two spaces per level, one member or element per line
    Compact,   // no whitespace
};

// The report as JSON: members in field order, absent optionals left out, counts as integers, floats in their
// shortest round-trip form with a fraction or exponent, non-finite floats as null.
Result<std::string> report_json(const VerifyReport& report, JsonStyle style);

}  // namespace meltova::verify
