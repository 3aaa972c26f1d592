#pragma once

#include <string>

namespace meltova::mpk {

// The shortest decimal text that reads back as the same double, without exponent: 0.5, 1, 1e21 as
// "1000000000000000000000", 1e-7 as "0.0000001"; "NaN", "inf", "-inf" for the non-finite values.
std::string format_float_plain(double value);

// As `format_float_plain`, with ".0" appended to a whole finite number (the text decode errors use).
std::string format_float_with_point(double value);

// A JSON number: the shortest round-trip digits, always with a fraction or an exponent; plain from 1e-5 up to below
// 1e16 (0.0, 1.0, 0.00001, 0.9512), an exponent without "+" or leading zeros outside (1e-7, 5.0067901611328125e-6,
// 1e16). "null" for the non-finite values.
std::string format_float_json(double value);

}  // namespace meltova::mpk
