/*
 * Turns a Methylated into debug text and converts it to and from the mpk wire form. Encoding
 * writes the three alternatives that carry betas as a named variant wrapping their fields, and the
 * two without data as a bare name. Decoding checks the name against kVariantNames with one shape
 * per index, then rebuilds the matching alternative; the ones with fields go through
 * decode_fields. The shape table and the switch both follow the declaration order of
 * Methylated::Value, so they must change together.
 */
#include "metrics/methylated.hpp"

#include <fmt/format.h>

namespace meltova::metrics {

std::string debug_string(const Methylated& methylated) {
    const Methylated::Value& value = methylated.value();
    if (const auto* v = std::get_if<Methylated::OriginalCpG>(&value)) {
        return fmt::format("Methylated::OriginalCpG({})", types::debug_string(v->beta));
    }
    if (const auto* v = std::get_if<Methylated::DeNovoCpG>(&value)) {
        return fmt::format("Methylated::DeNovoCpG({})", types::debug_string(v->beta));
    }
    if (const auto* v = std::get_if<Methylated::Both>(&value)) {
        return fmt::format("Methylated::Both({}, {})", types::debug_string(v->original_beta),
                           types::debug_string(v->denovo_beta));
    }
    // Only Unknown and NoEvidence reach this line, and since they carry no data the name alone is
    // printed.
    return fmt::format("Methylated::{}", methylated.name());
}

}  // namespace meltova::metrics

namespace meltova::mpk {

using metrics::Methylated;

void Codec<Methylated>::encode(Encoder& encoder, const Methylated& methylated) {
    const Methylated::Value& value = methylated.value();
    const std::string_view name = methylated.name();
    if (const auto* v = std::get_if<Methylated::OriginalCpG>(&value)) {
        encoder.begin_variant(name);
        mpk::encode(encoder, *v);
        encoder.end_variant();
    } else if (const auto* v = std::get_if<Methylated::DeNovoCpG>(&value)) {
        encoder.begin_variant(name);
        mpk::encode(encoder, *v);
        encoder.end_variant();
    } else if (const auto* v = std::get_if<Methylated::Both>(&value)) {
        encoder.begin_variant(name);
        mpk::encode(encoder, *v);
        encoder.end_variant();
    } else {
        // Unknown and NoEvidence are written as unit variants, which consist of the name only.
        encoder.write_unit_variant(name);
    }
}

namespace {

template <class Variant>
DecodeStatus decode_fields(Decoder& decoder, Methylated& out) {
    // The fields decode into a local value, and that value replaces out as a whole only at the
    // end.
    Variant variant{};
    MELTOVA_MPK_TRY(mpk::decode(decoder, variant));
    out = variant;
    return {};
}

}  // namespace

DecodeStatus Codec<Methylated>::decode(Decoder& decoder, Methylated& out) {
    // The index order matches kVariantNames: the first two names are unit variants and the last
    // three carry structures.
    static constexpr std::array<VariantShape, 5> kShapes = {
        VariantShape::Unit, VariantShape::Unit, VariantShape::Struct, VariantShape::Struct, VariantShape::Struct};
    std::size_t index = 0;
    MELTOVA_MPK_TRY(decoder.read_variant(Methylated::kVariantNames, kShapes, index));
    switch (index) {
        case 0:
            out = Methylated::Unknown{};
            return {};
        case 1:
            out = Methylated::NoEvidence{};
            return {};
        case 2:
            return decode_fields<Methylated::OriginalCpG>(decoder, out);
        case 3:
            return decode_fields<Methylated::DeNovoCpG>(decoder, out);
        // Any index past 3 decodes as Both, the last of the five names.
        default:
            return decode_fields<Methylated::Both>(decoder, out);
    }
}

}  // namespace meltova::mpk
