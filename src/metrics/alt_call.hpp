#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

#include "meltova-types/base.hpp"
#include "meltova-types/codec/codec.hpp"

namespace meltova::metrics {

// The decision on an alternative allele: not decided yet, a genuine variant, conversion evidence of the base
// `for_base` (C for an observed T, G for an observed A) rather than a variant, or a sequencing error.
//
// Serialised as the variant name, or for `MethylationEvidenceOnly` as a one-pair map from the name to its fields
// (an array, or a map keyed by field name when the encoder writes structures as maps).
//
// Thread safety: a value type.
class AltCall {
  public:
    struct Uncalled {
        friend bool operator==(Uncalled, Uncalled) = default;
    };
    struct RealVariant {
        friend bool operator==(RealVariant, RealVariant) = default;
    };
    struct MethylationEvidenceOnly {
        types::Base for_base = types::Base::N;
        friend bool operator==(MethylationEvidenceOnly, MethylationEvidenceOnly) = default;
    };
    struct ReadError {
        friend bool operator==(ReadError, ReadError) = default;
    };
    using Value = std::variant<Uncalled, RealVariant, MethylationEvidenceOnly, ReadError>;

    static constexpr std::array<std::string_view, 4> kVariantNames = {"Uncalled", "RealVariant",
                                                                      "MethylationEvidenceOnly", "ReadError"};

    AltCall() noexcept = default;
    AltCall(Uncalled variant) noexcept : value_(variant) {}
    AltCall(RealVariant variant) noexcept : value_(variant) {}
    AltCall(MethylationEvidenceOnly variant) noexcept : value_(variant) {}
    AltCall(ReadError variant) noexcept : value_(variant) {}

    const Value& value() const noexcept { return value_; }
    std::size_t index() const noexcept { return value_.index(); }
    std::string_view name() const noexcept { return kVariantNames[value_.index()]; }

    friend bool operator==(const AltCall&, const AltCall&) = default;

  private:
    Value value_;
};

// "Uncalled", "MethylationEvidenceOnly { for_base: C }".
std::string debug_string(const AltCall& call);

}  // namespace meltova::metrics

template <>
struct meltova::mpk::Codec<meltova::metrics::AltCall::MethylationEvidenceOnly> {
    using T = meltova::metrics::AltCall::MethylationEvidenceOnly;
    static constexpr std::string_view expecting = "struct variant AltCall::MethylationEvidenceOnly";
    static constexpr auto fields = std::make_tuple(mpk::field("for_base", &T::for_base));
};

template <>
struct meltova::mpk::Codec<meltova::metrics::AltCall> {
    static void encode(Encoder& encoder, const meltova::metrics::AltCall& call);
    static DecodeStatus decode(Decoder& decoder, meltova::metrics::AltCall& out);
};
