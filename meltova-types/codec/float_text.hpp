#pragma once

#include <string>

namespace meltova::mpk {

// The shortest decimal text that reads back as the same double, without exponent: 0.5, 1, 1e21 as
// "1000000000000000000000", 1e-7 as "0.0000001"; "NaN", "inf", "-inf" for the non-finite values.
std::string format_float_plain(double value);

// As `format_float_plain`, with ".0" appended to a whole finite number (the text decode errors use).
std::string format_float_with_point(double value);

}  // namespace meltova::mpk
