/*
 * Checks how GenotypeTag, EstimatedGenotype and MethylationEvidenceStrandInfo are written as
 * MessagePack, JSON and debug text, and how they are read back. Each value is encoded with enc and
 * compared byte for byte through to_hex. It is then decoded again, either through decode_content
 * or through a Decoder reading a MemorySource. Two parameterized tables feed malformed byte
 * strings to content_error and pin the exact refusal message, or "ok" for input that must be
 * accepted. The byte and JSON helpers come from record_fixtures.hpp and are shared with the other
 * record tests.
 */
#include <string>

#include <gtest/gtest.h>

#include "metrics/estimated_genotype.hpp"
#include "metrics/genotype_tag.hpp"
#include "metrics/methylation_evidence_strand_info.hpp"
#include "metrics/metrics_json.hpp"
#include "record_fixtures.hpp"

namespace meltova::record_test {
namespace {

using metrics::EstimatedGenotype;
using metrics::GenotypeTag;
using metrics::MethylationEvidenceStrandInfo;
using types::Probability;

// alt_het puts the smaller allele first, so (3, 1) and (1, 3) build the same AltHet{1, 3};
// equality and the encoding below depend on that single order.
TEST(GenotypeTag, AltHetPutsTheSmallerAlleleFirst) {
    EXPECT_EQ(GenotypeTag::alt_het(3, 1), GenotypeTag(GenotypeTag::AltHet{1, 3}));
    EXPECT_EQ(GenotypeTag::alt_het(1, 3), GenotypeTag(GenotypeTag::AltHet{1, 3}));
}

// One expected form per tag: the MessagePack bytes, the compact JSON text and the debug text,
// which also labels the trace.
struct TagForm {
    GenotypeTag tag;
    Bytes bytes;
    std::string json;
    std::string debug;
};

TEST(GenotypeTag, EncodesExternallyTaggedInMessagePackAndJson) {
    // Unit variants are a bare name, and data variants are a one-pair map (0x81) from the name to
    // the payload. AltHet's payload is a two-element array (0x92). HomAlt's 200 is above the
    // positive fixint range of 0 to 127, so it takes the uint8 marker 0xcc before 0xc8.
    const std::vector<TagForm> forms = {
        {GenotypeTag::HomRef{}, str("HomRef"), R"("HomRef")", "HomRef"},
        {GenotypeTag::RefHet{1}, concat({{0x81}, str("RefHet"), {0x01}}), R"({"RefHet":1})", "RefHet(1)"},
        {GenotypeTag::alt_het(3, 1), concat({{0x81}, str("AltHet"), {0x92, 0x01, 0x03}}), R"({"AltHet":[1,3]})",
         "AltHet(1, 3)"},
        {GenotypeTag::HomAlt{200}, concat({{0x81}, str("HomAlt"), {0xcc, 0xc8}}), R"({"HomAlt":200})", "HomAlt(200)"},
    };
    for (const TagForm& form : forms) {
        SCOPED_TRACE(form.debug);
        // Comparing hex strings rather than raw byte vectors makes a mismatch print readably.
        EXPECT_EQ(to_hex(enc(form.tag)), to_hex(form.bytes));
        EXPECT_EQ(mpk::json_form(form.tag).dump(), form.json);
        EXPECT_EQ(debug_string(form.tag), form.debug);
        // Each form is decoded twice, once through decode_content and once through a Decoder over
        // a MemorySource, so both read paths must give the same value.
        for (const bool content : {false, true}) {
            // The target starts as RefHet{9}, which matches no form, so a decode that reported
            // success without writing would fail the equality check.
            GenotypeTag decoded = GenotypeTag::RefHet{9};
            mpk::DecodeStatus status = content ? decode_content(form.bytes, decoded) : [&] {
                mpk::MemorySource source(form.bytes);
                mpk::Decoder decoder(source);
                return mpk::decode(decoder, decoded);
            }();
            // ASSERT returns from the whole test body, so on failure the remaining forms are not
            // checked and the equality never reads a rejected target.
            ASSERT_TRUE(status.ok()) << status.error().message();
            EXPECT_EQ(decoded, form.tag);
        }
    }
}

// A row of the decode tables: a label, the input bytes and the expected message.
struct DecodeCase {
    std::string name;
    Bytes bytes;
    std::string message;  // "ok" when accepted
};

// Lets gtest name a failing parameterized case by its label instead of dumping its bytes.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class GenotypeTagFromABufferedValue : public testing::TestWithParam<DecodeCase> {};

// content_error gives "ok" for accepted input, so one equality covers both acceptance and refusal.
TEST_P(GenotypeTagFromABufferedValue, IsAcceptedOrRefusedWithItsMessage) {
    EXPECT_EQ(content_error<GenotypeTag>(GetParam().bytes), GetParam().message);
}

// Variant indexes follow the order in the unknown-variant message: HomRef 0, RefHet 1, AltHet 2,
// HomAlt 3. So 0x81 0x03 0x02 reads as HomAlt(2), and 4 is out of range. A short AltHet array and
// a long one fail with different wording. Alleles must be nonzero and fit a u8, so 0 and 256
// (uint16 marker 0xcd) are refused, as is a float, even 1.0. A map with two pairs is refused
// rather than read by its first pair.
INSTANTIATE_TEST_SUITE_P(
    Table, GenotypeTagFromABufferedValue,
    testing::Values(
        DecodeCase{"variant index of HomAlt", concat({{0x81, 0x03, 0x02}}), "ok"},
        DecodeCase{"HomRef as a one-pair map to nil", concat({{0x81}, str("HomRef"), {0xc0}}), "ok"},
        DecodeCase{"AltHet with one element", concat({{0x81}, str("AltHet"), {0x91, 0x01}}),
                   "invalid length 1, expected tuple variant GenotypeTag::AltHet with 2 elements"},
        DecodeCase{"AltHet with three elements", concat({{0x81}, str("AltHet"), {0x93, 0x01, 0x02, 0x03}}),
                   "invalid length 3, expected 2 elements in sequence"},
        DecodeCase{"AltHet with a single number", concat({{0x81}, str("AltHet"), {0x01}}),
                   "invalid type: integer `1`, expected tuple variant GenotypeTag::AltHet"},
        DecodeCase{"AltHet as a bare name", str("AltHet"), "invalid type: unit variant, expected tuple variant"},
        DecodeCase{"RefHet as a bare name", str("RefHet"), "invalid type: unit variant, expected newtype variant"},
        DecodeCase{"RefHet of allele 0", concat({{0x81}, str("RefHet"), {0x00}}),
                   "invalid value: integer `0`, expected a nonzero u8"},
        DecodeCase{"HomAlt of allele 256", concat({{0x81}, str("HomAlt"), {0xcd, 0x01, 0x00}}),
                   "invalid value: integer `256`, expected a nonzero u8"},
        DecodeCase{"HomAlt of a float", concat({{0x81}, str("HomAlt"), enc(1.0)}),
                   "invalid type: floating point `1.0`, expected a nonzero u8"},
        DecodeCase{"an unknown name", str("Het"),
                   "unknown variant `Het`, expected one of `HomRef`, `RefHet`, `AltHet`, `HomAlt`"},
        DecodeCase{"an index out of range", concat({{0x81, 0x04, 0xc0}}),
                   "invalid value: integer `4`, expected variant index 0 <= i < 4"},
        DecodeCase{"a bare index", {0x01}, "invalid type: integer `1`, expected string or map"},
        DecodeCase{"a map of two pairs", concat({{0x82}, str("HomRef"), {0xc0}, str("RefHet"), {0x01}}),
                   "invalid value: map, expected map with a single key"}));

TEST(EstimatedGenotype, EncodesAsThreeFieldsAndReadsBackFromArrayOrMap) {
    // The likelihood 0.125 and the confidence 1.0 are exact in binary, so the float bytes and the
    // JSON text below each have a single expected spelling.
    const EstimatedGenotype estimate{GenotypeTag::RefHet{2}, Probability::new_panicky(0.125),
                                     Probability::new_panicky(1.0)};
    // In the default array form the struct is a three-element array (0x93) whose first element is
    // the genotype's own one-pair map.
    EXPECT_EQ(to_hex(enc(estimate)), to_hex(concat({{0x93, 0x81}, str("RefHet"), {0x02}, enc(0.125), enc(1.0)})));
    // In map form the keys come in field order: genotype, likelihood, confidence. The genotype
    // inside is encoded exactly as it is on its own.
    const Bytes map_form = enc(estimate, mpk::Encoder::StructForm::Map);
    EXPECT_EQ(map_form,
              map_of({{"genotype", enc(estimate.genotype)}, {"likelihood", enc(0.125)}, {"confidence", enc(1.0)}}));
    // The decoder takes either form, and both must give back the same value.
    for (const Bytes& bytes : {enc(estimate), map_form}) {
        EstimatedGenotype decoded;
        ASSERT_TRUE(decode_content(bytes, decoded).ok());
        EXPECT_EQ(decoded, estimate);
    }
    // JSON names every field, and a whole-valued float keeps its decimal point (1.0).
    EXPECT_EQ(mpk::json_form(estimate).dump(), R"({"genotype":{"RefHet":2},"likelihood":0.125,"confidence":1.0})");
    EXPECT_EQ(
        debug_string(estimate),
        "EstimatedGenotype { genotype: RefHet(2), likelihood: Probability(0.125), confidence: Probability(1.0) }");
}

class EstimatedGenotypeFromABufferedValue : public testing::TestWithParam<DecodeCase> {};

TEST_P(EstimatedGenotypeFromABufferedValue, IsRefusedWithItsMessage) {
    EXPECT_EQ(content_error<EstimatedGenotype>(GetParam().bytes), GetParam().message);
}

// Arrays need exactly three elements, and short and long arrays are reported in different words.
// Each probability is checked against [0, 1] while decoding, so 1.5 and -0.25 are refused. The map
// with genotype twice also lacks likelihood and confidence, yet the duplicate is what gets
// reported. So the duplicate is caught when the second pair is read, before the check for missing
// fields at the end. Binary and string values are refused by type.
INSTANTIATE_TEST_SUITE_P(
    Table, EstimatedGenotypeFromABufferedValue,
    testing::Values(
        DecodeCase{"an array of two", array_of({str("HomRef"), enc(0.5)}),
                   "invalid length 2, expected struct EstimatedGenotype with 3 elements"},
        DecodeCase{"an array of four", array_of({str("HomRef"), enc(0.5), enc(0.5), enc(0.5)}),
                   "invalid length 4, expected 3 elements in sequence"},
        DecodeCase{"a likelihood of 1.5", array_of({str("HomRef"), enc(1.5), enc(0.5)}),
                   "Probability value `1.5` is outside the valid range [0, 1]"},
        DecodeCase{"a negative confidence", array_of({str("HomRef"), enc(0.5), enc(-0.25)}),
                   "Probability value `-0.25` is outside the valid range [0, 1]"},
        DecodeCase{"a map without confidence", map_of({{"likelihood", enc(0.5)}, {"genotype", str("HomRef")}}),
                   "missing field `confidence`"},
        DecodeCase{"a map with genotype twice", map_of({{"genotype", str("HomRef")}, {"genotype", str("HomRef")}}),
                   "duplicate field `genotype`"},
        DecodeCase{"a binary value", from_hex("c4 01 00"),
                   "invalid type: byte array, expected struct EstimatedGenotype"},
        DecodeCase{"a string", str("HomRef"), "invalid type: string \"HomRef\", expected struct EstimatedGenotype"}));

TEST(MethylationEvidenceStrandInfo, KeepsItsFourCountsInOrder) {
    const MethylationEvidenceStrandInfo info{1, 2, 300, 70000};
    // Each count takes the smallest MessagePack integer that holds it: 1 and 2 as single bytes,
    // 300 as uint16 (cd 01 2c) and 70000 as uint32 (ce 00 01 11 70).
    EXPECT_EQ(to_hex(enc(info)), "94 01 02 cd 01 2c ce 00 01 11 70");
    // The map form names the counts unmod, modified, no_snp and snp, in the same order that fixes
    // their positions in the array form.
    EXPECT_EQ(to_hex(enc(info, mpk::Encoder::StructForm::Map)),
              to_hex(map_of({{"unmod", enc(1u)}, {"modified", enc(2u)}, {"no_snp", enc(300u)}, {"snp", enc(70000u)}})));
    for (const Bytes& bytes : {enc(info), enc(info, mpk::Encoder::StructForm::Map)}) {
        MethylationEvidenceStrandInfo decoded;
        ASSERT_TRUE(decode_content(bytes, decoded).ok());
        EXPECT_EQ(decoded, info);
    }
    // Three counts are refused, because the struct needs all four.
    EXPECT_EQ(content_error<MethylationEvidenceStrandInfo>(array_of({enc(1u), enc(2u), enc(3u)})),
              "invalid length 3, expected struct MethylationEvidenceStrandInfo with 4 elements");
    EXPECT_EQ(content_error<MethylationEvidenceStrandInfo>(enc(true)),
              "invalid type: boolean `true`, expected struct MethylationEvidenceStrandInfo");
    EXPECT_EQ(mpk::json_form(info).dump(), R"({"unmod":1,"modified":2,"no_snp":300,"snp":70000})");
    EXPECT_EQ(debug_string(info), "MethylationEvidenceStrandInfo { unmod: 1, modified: 2, no_snp: 300, snp: 70000 }");
}

}  // namespace
}  // namespace meltova::record_test
