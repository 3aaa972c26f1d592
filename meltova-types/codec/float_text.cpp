/*
 * Turns doubles into decimal text in three styles from one shared step. std::to_chars in
 * scientific form gives the shortest round-trip digits, which shortest_decimal splits into sign,
 * digit string and decimal point position. format_float_plain places the point among those digits
 * and pads with zeros, format_float_with_point appends ".0" to whole numbers, and
 * format_float_json picks plain text or an exponent from the point position. Zero and non-finite
 * values are handled before the split.
 */
#include "meltova-types/codec/float_text.hpp"

#include <charconv>
#include <cmath>
#include <string_view>

#include <fmt/format.h>

namespace meltova::mpk {

namespace {

// The shortest round-trip digits of a finite value, without sign or leading zeros, and the place of the decimal
// point: the value is 0.DIGITS times ten to the power `point`.
struct Decimal {
    bool negative = false;
    std::string digits;
    int point = 0;
};

// Callers reach it only with finite, nonzero values. Example: 0.00125 prints as "1.25e-03", the
// digits become "125" and the exponent -3 plus one gives point -2, i.e. 0.125 times ten to the -2.
Decimal shortest_decimal(double value) {
    char buffer[32];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string_view text(buffer, static_cast<std::size_t>(written.ptr - buffer));
    Decimal decimal;
    decimal.negative = text.front() == '-';
    const std::size_t e = text.find('e');
    // Takes the mantissa between the sign and the 'e', dropping its point, so "1.25" becomes
    // "125".
    for (const char c : text.substr(decimal.negative ? 1 : 0, e - (decimal.negative ? 1 : 0))) {
        if (c != '.') decimal.digits.push_back(c);
    }
    std::string_view exponent = text.substr(e + 1);
    // std::from_chars does not accept a leading '+', so it is removed first.
    if (exponent.front() == '+') exponent.remove_prefix(1);
    std::from_chars(exponent.data(), exponent.data() + exponent.size(), decimal.point);
    decimal.point += 1;
    return decimal;
}

}  // namespace

std::string format_float_plain(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    if (value == 0.0) return std::signbit(value) ? "-0" : "0";
    const Decimal d = shortest_decimal(value);
    std::string out = d.negative ? "-" : "";
    // A point at or below zero is a value below one: point -2 with digits "125" gives "0.00125".
    if (d.point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-d.point), '0');
        out += d.digits;
    } else if (static_cast<std::size_t>(d.point) >= d.digits.size()) {
        out += d.digits;
        out.append(static_cast<std::size_t>(d.point) - d.digits.size(), '0');
    } else {
        // Otherwise the point falls inside the digits: "125" with point 1 gives "1.25".
        out += d.digits.substr(0, static_cast<std::size_t>(d.point));
        out += '.';
        out += d.digits.substr(static_cast<std::size_t>(d.point));
    }
    return out;
}

std::string format_float_with_point(double value) {
    std::string text = format_float_plain(value);
    if (std::isfinite(value) && text.find('.') == std::string::npos) text += ".0";
    return text;
}

std::string format_float_json(double value) {
    if (!std::isfinite(value)) return "null";
    if (value == 0.0) return std::signbit(value) ? "-0.0" : "0.0";
    const Decimal d = shortest_decimal(value);
    // Plain notation from 1e-5 up to below 1e16, an exponent outside.
    if (d.point > -5 && d.point <= 16) return format_float_with_point(value);
    std::string out = d.negative ? "-" : "";
    out += d.digits.front();
    if (d.digits.size() > 1) {
        out += '.';
        out.append(d.digits, 1);
    }
    // The mantissa has one digit before its point, so the exponent is point minus one: 1e16 with
    // point 17 gives "1e16".
    return out + fmt::format("e{}", d.point - 1);
}

}  // namespace meltova::mpk
