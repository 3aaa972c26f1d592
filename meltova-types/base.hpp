#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "meltova-types/codec/codec.hpp"
#include "utils/result.hpp"

namespace meltova::types {

// One nucleotide, stored as the ASCII code of its upper-case letter. Every byte maps onto one of these five through
// `BASE_LUT`, so no other value exists. Serialised by name: "A", "C", "G", "T", and "Unknown" for N.
enum class Base : std::uint8_t { A = 'A', C = 'C', G = 'G', T = 'T', N = 'N' };

namespace detail {
constexpr std::array<Base, 256> make_base_lut() {
    std::array<Base, 256> lut{};
    for (auto& base : lut) base = Base::N;
    lut['A'] = lut['a'] = Base::A;
    lut['C'] = lut['c'] = Base::C;
    lut['G'] = lut['g'] = Base::G;
    lut['T'] = lut['t'] = Base::T;
    return lut;
}
}  // namespace detail

// Every byte to its base: A, C, G, T in either case to themselves, all else (N, IUPAC codes, digits, >= 128) to N.
inline constexpr std::array<Base, 256> BASE_LUT = detail::make_base_lut();

// Why a base could not be parsed from text. Its text form is the variant name, "Empty".
enum class BaseError : std::uint8_t { Empty };

std::string_view to_string(BaseError error);

constexpr Base base_from_byte(std::uint8_t byte) noexcept { return BASE_LUT[byte]; }
constexpr Base base_from_char(char c) noexcept { return BASE_LUT[static_cast<unsigned char>(c)]; }

// A text of exactly one byte A, a, C, c, G, g, T or t gives that base; every other text (empty, longer) gives N.
Base base_from_text(std::string_view text) noexcept;

// Trims Unicode white space at both ends; an empty remainder fails with `BaseError::Empty` (the report's message is
// "Empty"); otherwise the base of the remainder's first byte (the rest is ignored: "Cx" gives C).
Result<Base> parse_base(std::string_view text);

constexpr char to_char(Base base) noexcept { return static_cast<char>(base); }
// The one-letter text.
std::string to_string(Base base);

// 0 to 4 in the order A, C, G, T, N.
constexpr std::size_t base_index(Base base) noexcept {
    switch (base) {
        case Base::A:
            return 0;
        case Base::C:
            return 1;
        case Base::G:
            return 2;
        case Base::T:
            return 3;
        case Base::N:
            break;
    }
    return 4;
}

// One bit per base, for sets of bases: A 1, C 2, G 4, T 8, N 16.
constexpr unsigned base_bit(Base base) noexcept { return 1U << base_index(base); }

// The bits of A, C, G and T: a set of bases without N.
inline constexpr unsigned kNucleotideBits = 15;

}  // namespace meltova::types

template <>
struct meltova::mpk::Codec<meltova::types::Base> {
    static constexpr std::array<std::string_view, 5> variants = {"A", "C", "G", "T", "Unknown"};
    static std::size_t to_index(meltova::types::Base base) noexcept { return meltova::types::base_index(base); }
    static meltova::types::Base from_index(std::size_t index) noexcept {
        constexpr std::array<meltova::types::Base, 5> kBases = {meltova::types::Base::A, meltova::types::Base::C,
                                                                meltova::types::Base::G, meltova::types::Base::T,
                                                                meltova::types::Base::N};
        return kBases[index];
    }
};
