/*
 * Renders AltCall as text and encodes and decodes it as a variant. MethylationEvidenceOnly carries
 * a struct payload, while the other alternatives are written by name alone. Decoding maps the
 * variant index back to an alternative.
 */
#include "metrics/alt_call.hpp"

#include <fmt/format.h>

namespace meltova::metrics {

std::string debug_string(const AltCall& call) {
    // Only the alternative with a payload needs its own format; every other alternative prints
    // just its name.
    if (const auto* v = std::get_if<AltCall::MethylationEvidenceOnly>(&call.value())) {
        return fmt::format("MethylationEvidenceOnly {{ for_base: {} }}", types::to_char(v->for_base));
    }
    return std::string(call.name());
}

}  // namespace meltova::metrics

namespace meltova::mpk {

using metrics::AltCall;

void Codec<AltCall>::encode(Encoder& encoder, const AltCall& call) {
    if (const auto* v = std::get_if<AltCall::MethylationEvidenceOnly>(&call.value())) {
        encoder.begin_variant(call.name());
        mpk::encode(encoder, *v);
        encoder.end_variant();
    } else {
        encoder.write_unit_variant(call.name());
    }
}

DecodeStatus Codec<AltCall>::decode(Decoder& decoder, AltCall& out) {
    // These shapes line up with kVariantNames by index. Entry 2 is the struct alternative, and the
    // case labels below must keep the same order.
    static constexpr std::array<VariantShape, 4> kShapes = {VariantShape::Unit, VariantShape::Unit,
                                                            VariantShape::Struct, VariantShape::Unit};
    std::size_t index = 0;
    MELTOVA_MPK_TRY(decoder.read_variant(AltCall::kVariantNames, kShapes, index));
    switch (index) {
        case 0:
            out = AltCall::Uncalled{};
            return {};
        case 1:
            out = AltCall::RealVariant{};
            return {};
        case 2: {
            AltCall::MethylationEvidenceOnly evidence;
            MELTOVA_MPK_TRY(mpk::decode(decoder, evidence));
            out = evidence;
            return {};
        }
        // Any index past 2 becomes ReadError.
        default:
            out = AltCall::ReadError{};
            return {};
    }
}

}  // namespace meltova::mpk
