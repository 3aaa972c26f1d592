#pragma once

#include <cstdint>

namespace meltova::vcf {

// A Phred-scaled quality, -10 log10(p) of an error probability p. Any double is allowed (+inf for p = 0, NaN);
// it is clamped and rounded only when written.
//
// Thread safety: a value type.
struct Phred {
    double value = 0.0;

    friend constexpr bool operator==(Phred, Phred) noexcept = default;
};

// The whole number 0..=99 written for a quality: 99 at or above 99; 0 at or below the smallest positive normal
// double (0, negatives, denormals) and for NaN; otherwise rounded half away from zero (98.5 -> 99, 0.4 -> 0).
std::int32_t phred_to_int(double value) noexcept;
inline std::int32_t phred_to_int(Phred phred) noexcept { return phred_to_int(phred.value); }

}  // namespace meltova::vcf
