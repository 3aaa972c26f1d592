#pragma once

#include <string>
#include <string_view>

#include "meltova-types/codec/codec.hpp"
#include "utils/result.hpp"

namespace meltova::types {

// A rejected probability value.
class ProbabilityError {
  public:
    explicit ProbabilityError(double value) noexcept : value_(value) {}
    double value() const noexcept { return value_; }
    // "Probability value `1.5` is outside the valid range [0, 1]".
    std::string to_string() const;
    // "ProbabilityError(1.5)".
    std::string debug_string() const;

  private:
    double value_;
};

// A 64-bit float in [0, 1]: finite, not below 0, not above 1 (negative zero is taken as 0). Every constructed value
// is valid. Serialised as the bare float 64.
//
// Thread safety: a value type.
class Probability {
  public:
    constexpr Probability() noexcept = default;

    static bool is_valid(double value) noexcept { return value >= 0.0 && value <= 1.0; }
    // The value, or a report whose message is the `ProbabilityError` text.
    static Result<Probability> make(double value);
    // A value fixed in the program (built-in rates, option defaults). An invalid one is a defect: a fault
    // "invalid probability".
    static Probability new_panicky(double value);
    // A decimal floating-point text (no trimming). Failures: "Invalid probability: {text}" caused by "Failed to parse
    // probability value" (not a number) or by "Probability value must be in the range [0, 1]" (out of range), each
    // caused in turn by the number reader's message or the `ProbabilityError`.
    static Result<Probability> parse(std::string_view text);

    constexpr double value() const noexcept { return value_; }
    friend constexpr bool operator==(Probability, Probability) noexcept = default;
    friend constexpr auto operator<=>(Probability, Probability) noexcept = default;

  private:
    explicit constexpr Probability(double value) noexcept : value_(value) {}

    double value_ = 0.0;
};

// The shortest text that reads back as the same value, without exponent or trailing ".0" (0.5, 1, 0.001).
std::string to_string(Probability probability);
// With a fixed number of decimals (0.250 for 0.25 and 3).
std::string to_string(Probability probability, int decimals);
// "Probability(0.5)".
std::string debug_string(Probability probability);

}  // namespace meltova::types

template <>
struct meltova::mpk::Codec<meltova::types::Probability> {
    static void encode(Encoder& encoder, meltova::types::Probability probability) {
        encoder.write_f64(probability.value());
    }
    // Any number, then the validity rule: an invalid one fails with the `ProbabilityError` text.
    static DecodeStatus decode(Decoder& decoder, meltova::types::Probability& out);
};
