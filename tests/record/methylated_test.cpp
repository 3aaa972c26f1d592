/*
 * Checks the Methylated variant type, the InCpG enum and the two denovo enums against their
 * MessagePack bytes, JSON and debug text. A table also lists inputs the decoder must accept or
 * refuse. Unit variants are written as a bare name, and data variants as a one-pair map from the
 * name to an array of fields. The decoder also takes indexes, binary names and map payloads keyed
 * by name or by index. Every table case starts from a target unlike its expected result, so a
 * success that leaves the target untouched would show.
 */
#include "metrics/methylated.hpp"

#include <string>

#include <gtest/gtest.h>

#include "metrics/allele_metrics.hpp"
#include "metrics/in_cpg.hpp"
#include "metrics/metrics_json.hpp"
#include "metrics/position_metrics.hpp"
#include "record_fixtures.hpp"

namespace meltova::record_test {
namespace {

using metrics::InCpG;
using metrics::Methylated;
using types::Probability;

// Shorthand for Probability::new_panicky, given only values within [0, 1] in this file.
Probability p(double v) { return Probability::new_panicky(v); }

TEST(Methylated, EncodesToItsExactBytes) {
    // Unit variants are bare strings: 0xa7 is a fixstr of seven bytes holding "Unknown", and 0xaa
    // is one of ten bytes holding "NoEvidence". A default-built Methylated is Unknown.
    EXPECT_EQ(to_hex(enc(Methylated())), to_hex(concat({{0xa7}, text_bytes("Unknown")})));
    EXPECT_EQ(to_hex(enc(Methylated(Methylated::NoEvidence{}))), to_hex(concat({{0xaa}, text_bytes("NoEvidence")})));

    const Bytes original = enc(Methylated(Methylated::OriginalCpG{p(0.5)}));
    // 23 bytes = one-pair map marker 1 + fixstr marker 1 + "OriginalCpG" 11 + one-element array
    // marker 1 + float64 marker and payload 9.
    EXPECT_EQ(original.size(), 23u);
    EXPECT_EQ(to_hex(original),
              to_hex(concat({{0x81, 0xab}, text_bytes("OriginalCpG"), from_hex("91 cb 3f e0 00 00 00 00 00 00")})));
    EXPECT_EQ(to_hex(enc(Methylated(Methylated::DeNovoCpG{p(0.25)}))),
              to_hex(concat({{0x81, 0xa9}, text_bytes("DeNovoCpG"), from_hex("91 cb 3f d0 00 00 00 00 00 00")})));
    // Both carries two betas, so its array marker is 0x92 and it holds two float64 values.
    EXPECT_EQ(
        to_hex(enc(Methylated(Methylated::Both{p(1.0), p(0.0)}))),
        to_hex(concat(
            {{0x81, 0xa4}, text_bytes("Both"), from_hex("92 cb 3f f0 00 00 00 00 00 00 cb 00 00 00 00 00 00 00 00")})));
    // In map form only the payload changes, into a map keyed original_beta then denovo_beta. The
    // outer one-pair map with the variant name stays the same.
    EXPECT_EQ(to_hex(enc(Methylated(Methylated::Both{p(0.5), p(0.25)}), mpk::Encoder::StructForm::Map)),
              to_hex(concat({{0x81}, str("Both"), map_of({{"original_beta", enc(0.5)}, {"denovo_beta", enc(0.25)}})})));
}

TEST(Methylated, HasItsJsonAndDebugForms) {
    struct Form {
        Methylated value;
        std::string json;
        std::string debug;
    };
    // JSON always writes payload fields by name, with the single field called beta, whatever form
    // the MessagePack uses.
    for (const Form& form : {
             Form{Methylated(), R"("Unknown")", "Methylated::Unknown"},
             Form{Methylated::NoEvidence{}, R"("NoEvidence")", "Methylated::NoEvidence"},
             Form{Methylated::OriginalCpG{p(0.5)}, R"({"OriginalCpG":{"beta":0.5}})",
                  "Methylated::OriginalCpG(Probability(0.5))"},
             Form{Methylated::DeNovoCpG{p(1.0)}, R"({"DeNovoCpG":{"beta":1.0}})",
                  "Methylated::DeNovoCpG(Probability(1.0))"},
             Form{Methylated::Both{p(0.5), p(0.25)}, R"({"Both":{"original_beta":0.5,"denovo_beta":0.25}})",
                  "Methylated::Both(Probability(0.5), Probability(0.25))"},
         }) {
        // dump() without arguments gives the compact text compared here.
        EXPECT_EQ(mpk::json_form(form.value).dump(), form.json);
        EXPECT_EQ(debug_string(form.value), form.debug);
    }
}

// A table row: when value is set the bytes must decode to it, and when it is empty they must fail
// with message.
struct MethylatedCase {
    std::string name;
    Bytes bytes;
    std::optional<Methylated> value;  // when accepted
    std::string message;              // when refused
};

void PrintTo(const MethylatedCase& c, std::ostream* os) { *os << c.name; }

class MethylatedFromABufferedValue : public testing::TestWithParam<MethylatedCase> {};

TEST_P(MethylatedFromABufferedValue, IsAcceptedOrRefusedWithItsMessage) {
    // DeNovoCpG{0.125} equals no expected value in the table, so a decoder that succeeds without
    // writing the target is caught.
    Methylated decoded = Methylated::DeNovoCpG{p(0.125)};
    mpk::DecodeStatus status = decode_content(GetParam().bytes, decoded);
    // A row with a value must decode to it; a row without one must fail with exactly its message.
    if (GetParam().value) {
        ASSERT_TRUE(status.ok()) << status.error().message();
        EXPECT_EQ(decoded, *GetParam().value);
    } else {
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error().message(), GetParam().message);
    }
}

// Names must match exactly, with no trimming and no case folding. The index order is Unknown 0,
// NoEvidence 1, OriginalCpG 2, DeNovoCpG 3, Both 4, so 2 gives OriginalCpG and 5 is refused. Unit
// variants take a nil or empty-map payload, but not 0. A variant key of 2 is accepted as a fixint
// and refused as uint16. Integer payloads become probabilities, so 1 reads as 1.0. Map payloads
// ignore unknown keys and may be keyed by field index: in Both, key 1 takes 0.25 and key 0 takes
// 0.5, giving Both{0.5, 0.25}. -0.0 reads as 0.0.
INSTANTIATE_TEST_SUITE_P(
    Table, MethylatedFromABufferedValue,
    testing::Values(
        MethylatedCase{"the plain name", str("NoEvidence"), Methylated::NoEvidence{}, ""},
        MethylatedCase{"a one-pair map to nil", concat({{0x81}, str("NoEvidence"), {0xc0}}), Methylated::NoEvidence{},
                       ""},
        MethylatedCase{"a one-pair map to an empty map", concat({{0x81}, str("Unknown"), {0x80}}), Methylated(), ""},
        MethylatedCase{"a one-pair map to 0", concat({{0x81}, str("NoEvidence"), {0x00}}), std::nullopt,
                       "invalid type: integer `0`, expected unit"},
        MethylatedCase{"the index 2 to an array", concat({{0x81, 0x02}, array_of({enc(0.25)})}),
                       Methylated::OriginalCpG{p(0.25)}, ""},
        MethylatedCase{"the index 2 as uint 16", concat({{0x81, 0xcd, 0x00, 0x02}, array_of({enc(0.25)})}),
                       std::nullopt, "invalid type: integer `2`, expected variant identifier"},
        MethylatedCase{"a binary name", concat({{0x81, 0xc4, 0x09}, text_bytes("DeNovoCpG"), array_of({enc(1u)})}),
                       Methylated::DeNovoCpG{p(1.0)}, ""},
        MethylatedCase{"a map payload with an unknown key",
                       concat({{0x81}, str("OriginalCpG"), map_of({{"beta", enc(1u)}, {"other", array_of({})}})}),
                       Methylated::OriginalCpG{p(1.0)}, ""},
        MethylatedCase{"a map payload keyed by index",
                       concat({{0x81}, str("Both"), {0x82, 0x01}, enc(0.25), {0x00}, enc(0.5)}),
                       Methylated::Both{p(0.5), p(0.25)}, ""},
        MethylatedCase{"a map payload without beta", concat({{0x81}, str("DeNovoCpG"), map_of({})}), std::nullopt,
                       "missing field `beta`"},
        MethylatedCase{"a map payload with beta twice",
                       concat({{0x81}, str("DeNovoCpG"), map_of({{"beta", enc(0.5)}, {"beta", enc(0.5)}})}),
                       std::nullopt, "duplicate field `beta`"},
        MethylatedCase{"the bare name Both", str("Both"), std::nullopt,
                       "invalid type: unit variant, expected struct variant"},
        MethylatedCase{"Both with one value", concat({{0x81}, str("Both"), array_of({enc(0.5)})}), std::nullopt,
                       "invalid length 1, expected struct variant Methylated::Both with 2 elements"},
        MethylatedCase{"Both with three values",
                       concat({{0x81}, str("Both"), array_of({enc(0.5), enc(0.5), enc(0.5)})}), std::nullopt,
                       "invalid length 3, expected 2 elements in sequence"},
        MethylatedCase{"OriginalCpG with no value", concat({{0x81}, str("OriginalCpG"), array_of({})}), std::nullopt,
                       "invalid length 0, expected struct variant Methylated::OriginalCpG with 1 element"},
        MethylatedCase{"DeNovoCpG of 1.5", concat({{0x81}, str("DeNovoCpG"), array_of({enc(1.5)})}), std::nullopt,
                       "Probability value `1.5` is outside the valid range [0, 1]"},
        MethylatedCase{"DeNovoCpG of negative zero", concat({{0x81}, str("DeNovoCpG"), array_of({enc(-0.0)})}),
                       Methylated::DeNovoCpG{p(0.0)}, ""},
        MethylatedCase{"a name with a trailing blank", str("Unknown "), std::nullopt,
                       "unknown variant `Unknown `, expected one of `Unknown`, `NoEvidence`, `OriginalCpG`, "
                       "`DeNovoCpG`, `Both`"},
        MethylatedCase{"a lower-case name", str("unknown"), std::nullopt,
                       "unknown variant `unknown`, expected one of `Unknown`, `NoEvidence`, `OriginalCpG`, "
                       "`DeNovoCpG`, `Both`"},
        MethylatedCase{"the index 5", concat({{0x81, 0x05, 0xc0}}), std::nullopt,
                       "invalid value: integer `5`, expected variant index 0 <= i < 5"},
        MethylatedCase{"a bare index", {0x01}, std::nullopt, "invalid type: integer `1`, expected string or map"},
        MethylatedCase{"a map of two pairs", concat({{0x82}, str("Unknown"), {0xc0}, str("NoEvidence"), {0xc0}}),
                       std::nullopt, "invalid value: map, expected map with a single key"}));

// InCpG encodes as the bare names "No", "C" and "G"; a2 and a1 are fixstr markers for lengths 2
// and 1.
TEST(InCpG, EncodesByNameAndReadsNameIndexOrNamedMap) {
    EXPECT_EQ(to_hex(enc(InCpG::No)), "a2 4e 6f");
    EXPECT_EQ(to_hex(enc(InCpG::C)), "a1 43");
    EXPECT_EQ(to_hex(enc(InCpG::G)), "a1 47");
    // Each input names C in a different way: the string, the fixint index 1, the same index as
    // uint64, one-pair maps keyed by index or name with a nil payload, and a one-byte binary name.
    // All must decode to C.
    for (const Bytes& bytes : {str("C"), Bytes{0x01}, from_hex("cf 00 00 00 00 00 00 00 01"), from_hex("81 01 c0"),
                               concat({{0x81}, str("C"), {0xc0}}), from_hex("c4 01 43")}) {
        auto decoded = mpk::decode_bytes<InCpG>(bytes);
        ASSERT_TRUE(decoded.ok()) << to_hex(bytes) << ": " << decoded.error().message();
        EXPECT_EQ(*decoded, InCpG::C);
    }
    // These expect stream_error's wording, which for some faults differs from content_error's, as
    // for a map of two pairs.
    EXPECT_EQ(stream_error<InCpG>(str("c")), "unknown variant `c`, expected one of `No`, `C`, `G`");
    EXPECT_EQ(stream_error<InCpG>(Bytes{0x03}), "invalid value: integer `3`, expected variant index 0 <= i < 3");
    // A payload of 1 where nil is expected after the index is refused and reported as an
    // unexpected marker.
    EXPECT_EQ(stream_error<InCpG>(from_hex("81 01 01")), "wrong msgpack marker FixPos(1)");
    EXPECT_EQ(stream_error<InCpG>(from_hex("82 01 c0 02 c0")), "array had incorrect length, expected 2");
    // Debug text differs from the encoded names: No prints as NoCpg, and C as CpG::C.
    EXPECT_EQ(debug_string(InCpG::No), "NoCpg");
    EXPECT_EQ(debug_string(InCpG::C), "CpG::C");
    EXPECT_EQ(debug_string(InCpG::G), "CpG::G");
    EXPECT_EQ(mpk::json_form(InCpG::G).dump(), R"("G")");
}

TEST(DenovoKinds, ReadByNameOrIndexAndRefuseTheIndexThree) {
    // Both enums have three variants, so index 3 is out of range. It is refused through
    // stream_error as a bare index and through content_error inside a one-pair map.
    EXPECT_EQ(stream_error<metrics::FormsDenovo>(Bytes{0x03}),
              "invalid value: integer `3`, expected variant index 0 <= i < 3");
    EXPECT_EQ(content_error<metrics::DenovoAdjecent>(concat({{0x81, 0x03, 0xc0}})),
              "invalid value: integer `3`, expected variant index 0 <= i < 3");
    auto denovo = mpk::decode_bytes<metrics::FormsDenovo>(str("ThisBecomesG"));
    ASSERT_TRUE(denovo.ok());
    EXPECT_EQ(*denovo, metrics::FormsDenovo::ThisBecomesG);
    // Value-initialized before decoding; the check below needs the decode to write
    // ThisIsTheMatchingG into it.
    metrics::DenovoAdjecent adjacent{};
    ASSERT_TRUE(decode_content(str("ThisIsTheMatchingG"), adjacent).ok());
    EXPECT_EQ(adjacent, metrics::DenovoAdjecent::ThisIsTheMatchingG);
    // content_error refuses a bare integer for DenovoAdjecent and expects a name or a one-pair
    // map, while stream_error above reads a bare index for FormsDenovo and refuses it only for
    // being out of range.
    EXPECT_EQ(content_error<metrics::DenovoAdjecent>(Bytes{0x01}), "invalid type: integer `1`, expected string or map");
}

}  // namespace
}  // namespace meltova::record_test
