#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "meltova-types/codec/codec.hpp"

namespace meltova::metrics {

// A genotype as alleles. An allele number is the 1-based position of the allele in the position's list of
// alternative alleles (every alternative counts, whatever its call); it is never 0. `AltHet` holds two different
// numbers, the smaller first.
//
// Serialised externally tagged: "HomRef", {"RefHet": n}, {"HomAlt": n}, {"AltHet": [a, b]}.
//
// Thread safety: a value type.
class GenotypeTag {
  public:
    struct HomRef {
        friend bool operator==(HomRef, HomRef) = default;
    };
    struct RefHet {
        std::uint8_t allele = 1;
        friend bool operator==(RefHet, RefHet) = default;
    };
    struct AltHet {
        std::uint8_t first = 1;
        std::uint8_t second = 2;
        friend bool operator==(AltHet, AltHet) = default;
    };
    struct HomAlt {
        std::uint8_t allele = 1;
        friend bool operator==(HomAlt, HomAlt) = default;
    };
    using Value = std::variant<HomRef, RefHet, AltHet, HomAlt>;

    static constexpr std::array<std::string_view, 4> kVariantNames = {"HomRef", "RefHet", "AltHet", "HomAlt"};

    GenotypeTag() noexcept = default;
    GenotypeTag(HomRef variant) noexcept : value_(variant) {}
    GenotypeTag(RefHet variant) noexcept : value_(variant) {}
    GenotypeTag(AltHet variant) noexcept : value_(variant) {}
    GenotypeTag(HomAlt variant) noexcept : value_(variant) {}

    // `AltHet` of two different allele numbers, the smaller first.
    static GenotypeTag alt_het(std::uint8_t a, std::uint8_t b) noexcept { return AltHet{a < b ? a : b, a < b ? b : a}; }

    const Value& value() const noexcept { return value_; }
    std::size_t index() const noexcept { return value_.index(); }
    std::string_view name() const noexcept { return kVariantNames[value_.index()]; }

    friend bool operator==(const GenotypeTag&, const GenotypeTag&) = default;

  private:
    Value value_;
};

// "HomRef", "RefHet(1)", "AltHet(1, 3)", "HomAlt(2)".
std::string debug_string(const GenotypeTag& genotype);

}  // namespace meltova::metrics

template <>
struct meltova::mpk::Codec<meltova::metrics::GenotypeTag> {
    static void encode(Encoder& encoder, const meltova::metrics::GenotypeTag& genotype);
    // By name or index; `RefHet` and `HomAlt` take a non-zero u8, `AltHet` an array of exactly two.
    static DecodeStatus decode(Decoder& decoder, meltova::metrics::GenotypeTag& out);
};
