/*
 * Turns a GenotypeTag into debug text and into the codec's externally tagged form, and reads it
 * back. Encoding writes HomRef as a bare name and the others as a variant wrapping one number or a
 * two-number array. Decoding first reads the variant by name or index against an expected shape
 * per variant, then dispatches on the index to read_allele or read_alt_het. Those two require each
 * allele number to lie in 1 to 255 and AltHet to hold exactly two.
 */
#include "metrics/genotype_tag.hpp"

#include <fmt/format.h>

namespace meltova::metrics {

std::string debug_string(const GenotypeTag& genotype) {
    const GenotypeTag::Value& value = genotype.value();
    if (const auto* v = std::get_if<GenotypeTag::RefHet>(&value)) return fmt::format("RefHet({})", v->allele);
    if (const auto* v = std::get_if<GenotypeTag::AltHet>(&value)) {
        return fmt::format("AltHet({}, {})", v->first, v->second);
    }
    if (const auto* v = std::get_if<GenotypeTag::HomAlt>(&value)) return fmt::format("HomAlt({})", v->allele);
    // HomRef is the only alternative left after the three checks above.
    return "HomRef";
}

}  // namespace meltova::metrics

namespace meltova::mpk {

using metrics::GenotypeTag;

namespace {

constexpr std::string_view kAlleleExpecting = "a nonzero u8";
constexpr std::string_view kAltHetExpecting = "tuple variant GenotypeTag::AltHet";

// Takes the number already formatted, so signed and unsigned reads share one message; 0 gives
// "invalid value: integer `0`, expected a nonzero u8".
Error invalid_allele(std::string_view value) {
    return Error::message(fmt::format("invalid value: integer `{}`, expected {}", value, kAlleleExpecting));
}

// An allele number: any integer form holding 1 to 255.
DecodeStatus read_allele(Decoder& decoder, std::uint8_t& out) {
    Marker marker;
    // Peeks first so the integer readers below still see the marker; only a non-integer marker is
    // taken, to report its type.
    MELTOVA_MPK_TRY(decoder.peek_marker(marker));
    if (!marker.is_integer()) {
        MELTOVA_MPK_TRY(decoder.take_marker(marker));
        return decoder.invalid_type(marker, kAlleleExpecting);
    }
    const MarkerKind kind = marker.kind();
    // Signed markers go through read_i64, so -1 is reported as -1; unsigned ones use read_u64,
    // which holds values beyond the i64 range.
    if (kind == MarkerKind::FixNeg || kind == MarkerKind::I8 || kind == MarkerKind::I16 || kind == MarkerKind::I32 ||
        kind == MarkerKind::I64) {
        std::int64_t value = 0;
        MELTOVA_MPK_TRY(decoder.read_i64(value));
        // The range check comes before narrowing, because 256 would wrap to 0.
        if (value < 1 || value > 255) return invalid_allele(fmt::format("{}", value));
        out = static_cast<std::uint8_t>(value);
        return {};
    }
    std::uint64_t value = 0;
    MELTOVA_MPK_TRY(decoder.read_u64(value));
    if (value < 1 || value > 255) return invalid_allele(fmt::format("{}", value));
    out = static_cast<std::uint8_t>(value);
    return {};
}

DecodeStatus read_alt_het(Decoder& decoder, GenotypeTag::AltHet& out) {
    std::uint32_t length = 0;
    MELTOVA_MPK_TRY(decoder.read_array_header(length, kAltHetExpecting));
    std::array<std::uint8_t, 2> alleles{};
    for (std::uint32_t i = 0; i < alleles.size(); ++i) {
        // A short array fails at the first missing index: a length of 1 reports 1 against an array
        // of two elements.
        if (i >= length) return detail::invalid_length(i, detail::with_elements(kAltHetExpecting, alleles.size()));
        MELTOVA_MPK_TRY(read_allele(decoder, alleles[i]));
    }
    // An overlong array is refused as well, with an error form that depends on the decoder's mode.
    if (length > alleles.size()) {
        if (decoder.mode() == Decoder::Mode::Content) {
            return detail::invalid_length(length, detail::elements_in_sequence(alleles.size()));
        }
        return Error::length_mismatch(alleles.size());
    }
    // Reached only after both numbers are read and the length is checked.
    decoder.leave();
    out = {alleles[0], alleles[1]};
    return {};
}

}  // namespace

// name() takes the tag from the variant index, so it matches kVariantNames, which decode reads
// against.
void Codec<GenotypeTag>::encode(Encoder& encoder, const GenotypeTag& genotype) {
    const GenotypeTag::Value& value = genotype.value();
    if (const auto* v = std::get_if<GenotypeTag::RefHet>(&value)) {
        encoder.begin_variant(genotype.name());
        encoder.write_uint(v->allele);
        encoder.end_variant();
    } else if (const auto* v = std::get_if<GenotypeTag::AltHet>(&value)) {
        encoder.begin_variant(genotype.name());
        encoder.begin_array(2);
        encoder.write_uint(v->first);
        encoder.write_uint(v->second);
        encoder.end_array();
        encoder.end_variant();
    } else if (const auto* v = std::get_if<GenotypeTag::HomAlt>(&value)) {
        encoder.begin_variant(genotype.name());
        encoder.write_uint(v->allele);
        encoder.end_variant();
    } else {
        encoder.write_unit_variant(genotype.name());
    }
}

DecodeStatus Codec<GenotypeTag>::decode(Decoder& decoder, GenotypeTag& out) {
    // One shape per name in kVariantNames order: HomRef unit, RefHet newtype, AltHet tuple, HomAlt
    // newtype.
    static constexpr std::array<VariantShape, 4> kShapes = {VariantShape::Unit, VariantShape::Newtype,
                                                            VariantShape::Tuple, VariantShape::Newtype};
    std::size_t index = 0;
    MELTOVA_MPK_TRY(decoder.read_variant(GenotypeTag::kVariantNames, kShapes, index));
    switch (index) {
        case 0:
            out = GenotypeTag::HomRef{};
            return {};
        case 1: {
            GenotypeTag::RefHet ref_het;
            MELTOVA_MPK_TRY(read_allele(decoder, ref_het.allele));
            out = ref_het;
            return {};
        }
        case 2: {
            GenotypeTag::AltHet alt_het;
            MELTOVA_MPK_TRY(read_alt_het(decoder, alt_het));
            out = alt_het;
            return {};
        }
        // Any index past 2 is read as HomAlt, the fourth name.
        default: {
            GenotypeTag::HomAlt hom_alt;
            MELTOVA_MPK_TRY(read_allele(decoder, hom_alt.allele));
            out = hom_alt;
            return {};
        }
    }
}

}  // namespace meltova::mpk
