#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

#include "meltova-types/codec/codec.hpp"
#include "meltova-types/probability.hpp"

namespace meltova::metrics {

// The methylation call of a position. Every position starts `Unknown`; a call that finds no evidence is
// `NoEvidence`; otherwise the beta of the reference CpG, of the CpG an alternative allele creates, or both.
//
// Serialised as the variant name for the first two, else as a one-pair map from the name to the betas (an array,
// or a map keyed by field name when the encoder writes structures as maps).
//
// Thread safety: a value type.
class Methylated {
  public:
    struct Unknown {
        friend bool operator==(Unknown, Unknown) = default;
    };
    struct NoEvidence {
        friend bool operator==(NoEvidence, NoEvidence) = default;
    };
    struct OriginalCpG {
        types::Probability beta;
        friend bool operator==(OriginalCpG, OriginalCpG) = default;
    };
    struct DeNovoCpG {
        types::Probability beta;
        friend bool operator==(DeNovoCpG, DeNovoCpG) = default;
    };
    struct Both {
        types::Probability original_beta;
        types::Probability denovo_beta;
        friend bool operator==(Both, Both) = default;
    };
    using Value = std::variant<Unknown, NoEvidence, OriginalCpG, DeNovoCpG, Both>;

    static constexpr std::array<std::string_view, 5> kVariantNames = {"Unknown", "NoEvidence", "OriginalCpG",
                                                                      "DeNovoCpG", "Both"};

    Methylated() noexcept = default;
    Methylated(Unknown variant) noexcept : value_(variant) {}
    Methylated(NoEvidence variant) noexcept : value_(variant) {}
    Methylated(OriginalCpG variant) noexcept : value_(variant) {}
    Methylated(DeNovoCpG variant) noexcept : value_(variant) {}
    Methylated(Both variant) noexcept : value_(variant) {}

    const Value& value() const noexcept { return value_; }
    // The variant's position in declaration order (its index in the serialised forms).
    std::size_t index() const noexcept { return value_.index(); }
    std::string_view name() const noexcept { return kVariantNames[value_.index()]; }

    friend bool operator==(const Methylated&, const Methylated&) = default;

  private:
    Value value_;
};

// "Methylated::Unknown", "Methylated::OriginalCpG(Probability(0.5))",
// "Methylated::Both(Probability(0.5), Probability(0.25))".
std::string debug_string(const Methylated& methylated);

}  // namespace meltova::metrics

template <>
struct meltova::mpk::Codec<meltova::metrics::Methylated::OriginalCpG> {
    using T = meltova::metrics::Methylated::OriginalCpG;
    static constexpr std::string_view expecting = "struct variant Methylated::OriginalCpG";
    static constexpr auto fields = std::make_tuple(mpk::field("beta", &T::beta));
};

template <>
struct meltova::mpk::Codec<meltova::metrics::Methylated::DeNovoCpG> {
    using T = meltova::metrics::Methylated::DeNovoCpG;
    static constexpr std::string_view expecting = "struct variant Methylated::DeNovoCpG";
    static constexpr auto fields = std::make_tuple(mpk::field("beta", &T::beta));
};

template <>
struct meltova::mpk::Codec<meltova::metrics::Methylated::Both> {
    using T = meltova::metrics::Methylated::Both;
    static constexpr std::string_view expecting = "struct variant Methylated::Both";
    static constexpr auto fields =
        std::make_tuple(mpk::field("original_beta", &T::original_beta), mpk::field("denovo_beta", &T::denovo_beta));
};

template <>
struct meltova::mpk::Codec<meltova::metrics::Methylated> {
    static void encode(Encoder& encoder, const meltova::metrics::Methylated& methylated);
    static DecodeStatus decode(Decoder& decoder, meltova::metrics::Methylated& out);
};
