/*
 * Reads, checks and prints probability values. `parse` runs `read_float` and then the range test
 * of `is_valid`, wrapping each failure in context messages. `make`, `new_panicky` and `parse`
 * share that test, and each adds 0.0 before storing, so -0.0 is kept as +0.0. The codec's `decode`
 * reads a float 64 and applies the same rule.
 */
#include "meltova-types/probability.hpp"

#include <charconv>
#include <cmath>
#include <system_error>

#include <fmt/format.h>

#include "meltova-types/codec/float_text.hpp"
#include "utils/report_hook.hpp"

namespace meltova::types {
namespace {

// Reads a decimal floating-point text: an optional sign, digits with an optional point and exponent, or "inf",
// "infinity", "nan" in any case. The whole text must be the number.
Result<double> read_float(std::string_view text) {
    if (text.empty()) return Report("cannot parse float from empty string");
    std::string_view digits = text;
    // `std::from_chars` takes no leading '+', so one is stripped here; the test below rejects "+",
    // "++1" and "+-1", which would otherwise get through.
    if (digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty() || digits.front() == '+' || (digits.front() == '-' && text.front() == '+')) {
        return Report("invalid float literal");
    }
    double value = 0.0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // `from_chars` accepts a NaN payload such as "nan(1)"; a '(' anywhere rejects it.
    const bool nan_payload = digits.find('(') != std::string_view::npos;
    // The whole text must be consumed: "0.5x" stops at 'x' and fails.
    if (error == std::errc::invalid_argument || end != digits.data() + digits.size() || nan_payload) {
        return Report("invalid float literal");
    }
    // Out of range: the value rounds to infinity or to zero, as a correctly rounded reader gives.
    if (error == std::errc::result_out_of_range) {
        const bool negative = digits.front() == '-';
        const auto e = digits.find_first_of("eE");
        // A negative exponent means underflow: "1e-400" becomes 0.0, while "-1e400" becomes minus
        // infinity.
        const bool tiny = e != std::string_view::npos && digits.substr(e + 1).starts_with('-');
        value = tiny ? (negative ? -0.0 : 0.0) : (negative ? -HUGE_VAL : HUGE_VAL);
    }
    return value;
}

}  // namespace

std::string ProbabilityError::to_string() const {
    return fmt::format("Probability value `{}` is outside the valid range [0, 1]", mpk::format_float_plain(value_));
}

std::string ProbabilityError::debug_string() const {
    return fmt::format("ProbabilityError({})", mpk::format_float_with_point(value_));
}

Result<Probability> Probability::make(double value) {
    // `is_valid` is false for NaN, since every comparison with it fails, and for either infinity.
    if (!is_valid(value)) return Report(ProbabilityError(value).to_string());
    return Probability(value + 0.0);  // -0 becomes 0
}

Probability Probability::new_panicky(double value) {
    if (!is_valid(value)) fault("invalid probability");
    return Probability(value + 0.0);
}

Result<Probability> Probability::parse(std::string_view text) {
    const std::string outer = fmt::format("Invalid probability: {}", text);
    Result<double> number = read_float(text);
    if (!number.ok()) {
        // The reader's own message, such as "invalid float literal", stays innermost under the two
        // contexts.
        return std::move(number).error().context("Failed to parse probability value").context(outer);
    }
    if (!is_valid(*number)) {
        return Report(ProbabilityError(*number).to_string())
            .context("Probability value must be in the range [0, 1]")
            .context(outer);
    }
    return Probability(*number + 0.0);
}

std::string to_string(Probability probability) { return mpk::format_float_plain(probability.value()); }

std::string to_string(Probability probability, int decimals) {
    return fmt::format("{:.{}f}", probability.value(), decimals);
}

std::string debug_string(Probability probability) {
    return fmt::format("Probability({})", mpk::format_float_with_point(probability.value()));
}

}  // namespace meltova::types

namespace meltova::mpk {

DecodeStatus Codec<types::Probability>::decode(Decoder& decoder, types::Probability& out) {
    double value = 0.0;
    MELTOVA_MPK_TRY(decoder.read_f64(value));
    Result<types::Probability> probability = types::Probability::make(value);
    // The error carries the plain `ProbabilityError` text for the decoded value, for example for
    // 1.5.
    if (!probability.ok()) return Error::message(types::ProbabilityError(value).to_string());
    out = *probability;
    return {};
}

}  // namespace meltova::mpk
