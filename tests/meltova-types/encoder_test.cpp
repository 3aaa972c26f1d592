/*
 * Checks the MessagePack encoder byte for byte. Each `EncoderWrites` case runs a writer lambda on
 * a fresh `Encoder` and compares its buffer with expected hex. The cases cover the smallest form
 * chosen for each scalar and header, and the encodings of the shared types. Separate tests cover
 * the map struct form, counted maps whose header is placed in front of pairs written earlier, the
 * nesting depth limit, and reuse of one encoder after `clear`.
 */
#include "meltova-types/codec/encoder.hpp"

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "codec_test_types.hpp"
#include "meltova-types/base.hpp"
#include "meltova-types/by_strand.hpp"
#include "meltova-types/probability.hpp"
#include "meltova-types/rms.hpp"
#include "meltova-types/sequence_context.hpp"
#include "meltova-types/strand.hpp"
#include "support/bytes.hpp"

namespace meltova::codec_test {
namespace {

using mpk::Encoder;
using test_support::from_hex;
using test_support::text_bytes;
using test_support::to_hex;
using types::Base;

// One case: a printable name, a lambda that writes into the encoder, and the expected output as
// hex.
struct EncodeCase {
    std::string name;
    std::function<void(Encoder&)> write;
    std::string expected_hex;
};

// Makes gtest label each parameter by its name.
void PrintTo(const EncodeCase& c, std::ostream* os) { *os << c.name; }

class EncoderWrites : public testing::TestWithParam<EncodeCase> {};

// A fresh encoder per case starts empty, so the buffer holds only this case's bytes.
TEST_P(EncoderWrites, TheCanonicalBytes) {
    Encoder encoder;
    GetParam().write(encoder);
    ASSERT_TRUE(encoder.status().ok());
    // The expected hex is parsed and reprinted so that it compares in the same formatting as
    // `to_hex` uses for the output.
    EXPECT_EQ(to_hex(encoder.bytes()), to_hex(from_hex(GetParam().expected_hex)));
}

// Hex of a text's raw bytes, for splicing after a string header.
std::string str_hex(std::string_view text) { return to_hex(text_bytes(text)); }

// Each pair of cases sits at a boundary where the form changes: positive fixint ends at 127 and
// uint 8 starts at 128; uint 16 starts at 256, uint 32 covers 70000, and 2^32 needs uint 64.
// Negative fixint reaches -32, and -33 needs int 8. f64 is always written as float 64, even for
// whole values. A 32-byte string moves from fixstr to str 8, and 16 and 65536 move headers from
// fix to 16- and 32-bit forms.
INSTANTIATE_TEST_SUITE_P(
    Scalars, EncoderWrites,
    testing::Values(
        EncodeCase{"uint 0", [](Encoder& e) { e.write_uint(0); }, "00"},
        EncodeCase{"uint 127", [](Encoder& e) { e.write_uint(127); }, "7f"},
        EncodeCase{"uint 128", [](Encoder& e) { e.write_uint(128); }, "cc 80"},
        EncodeCase{"uint 200", [](Encoder& e) { e.write_uint(200); }, "cc c8"},
        EncodeCase{"uint 256", [](Encoder& e) { e.write_uint(256); }, "cd 01 00"},
        EncodeCase{"uint 65535", [](Encoder& e) { e.write_uint(65535); }, "cd ff ff"},
        EncodeCase{"uint 70000", [](Encoder& e) { e.write_uint(70000); }, "ce 00 01 11 70"},
        EncodeCase{"uint 2^32", [](Encoder& e) { e.write_uint(4294967296u); }, "cf 00 00 00 01 00 00 00 00"},
        EncodeCase{"int 5", [](Encoder& e) { e.write_int(5); }, "05"},
        EncodeCase{"int -1", [](Encoder& e) { e.write_int(-1); }, "ff"},
        EncodeCase{"int -32", [](Encoder& e) { e.write_int(-32); }, "e0"},
        EncodeCase{"int -33", [](Encoder& e) { e.write_int(-33); }, "d0 df"},
        EncodeCase{"int -129", [](Encoder& e) { e.write_int(-129); }, "d1 ff 7f"},
        EncodeCase{"int min", [](Encoder& e) { e.write_int(INT64_MIN); }, "d3 80 00 00 00 00 00 00 00"},
        EncodeCase{"f64 whole number stays a float", [](Encoder& e) { e.write_f64(2.0); },
                   "cb 40 00 00 00 00 00 00 00"},
        EncodeCase{"f64 0.1", [](Encoder& e) { e.write_f64(0.1); }, "cb 3f b9 99 99 99 99 99 9a"},
        EncodeCase{"bool", [](Encoder& e) { e.write_bool(false), e.write_bool(true); }, "c2 c3"},
        EncodeCase{"nil", [](Encoder& e) { e.write_nil(); }, "c0"},
        EncodeCase{"fixstr", [](Encoder& e) { e.write_str("No"); }, "a2 4e 6f"},
        EncodeCase{"str 8 at 32 bytes", [](Encoder& e) { e.write_str(std::string(32, 'x')); },
                   "d9 20 " + str_hex(std::string(32, 'x'))},
        EncodeCase{"str 16 at 256 bytes", [](Encoder& e) { e.write_str(std::string(256, 'y')); },
                   "da 01 00 " + str_hex(std::string(256, 'y'))},
        EncodeCase{"bin", [](Encoder& e) { e.write_bin(from_hex("01 02")); }, "c4 02 01 02"},
        EncodeCase{"array headers", [](Encoder& e) { e.begin_array(15), e.begin_array(16), e.begin_array(65536); },
                   "9f dc 00 10 dd 00 01 00 00"},
        EncodeCase{"map headers", [](Encoder& e) { e.begin_map(15), e.begin_map(16), e.begin_map(70000); },
                   "8f de 00 10 df 00 01 11 70"}));

// Shared types: Base::N and Strand::Unknown are written as the name "Unknown", and ByStrand is a
// three-element array in the default struct form. A unit variant of Call is a bare name, and a
// data variant is a one-pair map from its name to its fields.
INSTANTIATE_TEST_SUITE_P(
    SharedTypes, EncoderWrites,
    testing::Values(
        EncodeCase{"RootMeanSquare 2.0", [](Encoder& e) { mpk::encode(e, types::RootMeanSquare{2.0}); },
                   "cb 40 00 00 00 00 00 00 00"},
        EncodeCase{"Probability 0.5", [](Encoder& e) { mpk::encode(e, types::Probability::new_panicky(0.5)); },
                   "cb 3f e0 00 00 00 00 00 00"},
        EncodeCase{"Base A", [](Encoder& e) { mpk::encode(e, Base::A); }, "a1 41"},
        EncodeCase{"Base N as Unknown", [](Encoder& e) { mpk::encode(e, Base::N); }, "a7 " + str_hex("Unknown")},
        EncodeCase{"Strand Unknown", [](Encoder& e) { mpk::encode(e, types::Strand::Unknown); },
                   "a7 " + str_hex("Unknown")},
        EncodeCase{"Strand OB", [](Encoder& e) { mpk::encode(e, types::Strand::OB); }, "a2 4f 42"},
        EncodeCase{"ByStrand of counts",
                   [](Encoder& e) {
                       mpk::encode(e, types::ByStrand<std::uint32_t>{Base::G, 3, 0});
                   },
                   "93 a1 47 03 00"},
        EncodeCase{"ByStrand of RMS",
                   [](Encoder& e) {
                       mpk::encode(e, types::ByStrand<types::RootMeanSquare>{Base::T, {2.0}, {0.0}});
                   },
                   "93 a1 54 cb 40 00 00 00 00 00 00 00 cb 00 00 00 00 00 00 00 00"},
        EncodeCase{"SequenceContext with absent neighbours",
                   [](Encoder& e) {
                       const std::string_view ref = "ACGTA";
                       // At position 0 of "ACGTA", the two neighbour fields before the centre are
                       // absent and are written as nil, followed by A, C and G.
                       auto context = types::SequenceContext::create(
                           0, {reinterpret_cast<const std::uint8_t*>(ref.data()), ref.size()});
                       mpk::encode(e, *context);
                   },
                   "95 c0 c0 a1 41 a1 43 a1 47"},
        EncodeCase{"unit variant", [](Encoder& e) { mpk::encode(e, Call{}); }, "a7 " + str_hex("Unknown")},
        EncodeCase{"struct variant as a one-pair map",
                   [](Encoder& e) {
                       mpk::encode(e, Call{Call::Kind::OriginalCpG, {0.5}, {}});
                   },
                   "81 ab " + str_hex("OriginalCpG") + " 91 cb 3f e0 00 00 00 00 00 00"},
        EncodeCase{"flattened structure as a counted map",
                   [](Encoder& e) {
                       // Even in the default array form, a flattened structure is written as a map
                       // holding its own two fields and the embedded three. The absent genotype
                       // appears as nil rather than being left out.
                       mpk::encode(e, Flat{5, "No", {0.0, std::nullopt, {}}});
                   },
                   "85 a5 " + str_hex("depth") + " 05 a3 " + str_hex("cpg") + " a2 4e 6f ae " +
                       str_hex("region_entropy") + " cb 00 00 00 00 00 00 00 00 a8 " + str_hex("genotype") + " c0 aa " +
                       str_hex("methylated") + " a7 " + str_hex("Unknown")},
        EncodeCase{"empty lists", [](Encoder& e) { mpk::encode(e, std::vector<std::string>{}); }, "90"}));

TEST(EncoderMapForm, KeysEveryStructureByFieldName) {
    // In the Map struct form, each structure is keyed by field name, so ByStrand's three fields
    // become three pairs.
    Encoder encoder(Encoder::StructForm::Map);
    mpk::encode(encoder, types::ByStrand<std::uint32_t>{Base::G, 3, 0});
    EXPECT_EQ(to_hex(encoder.bytes()), to_hex(from_hex("83 a4 " + str_hex("base") + " a1 47 a2 6f 74 03 a2 6f 62 00")));
}

TEST(EncoderCountedMap, WritesLongHeadersInFrontOfThePairs) {
    Encoder encoder;
    encoder.write_uint(7);
    // The map header is placed only when end_counted_map supplies the count. With 20 pairs it must
    // be map 16 (de 00 14), and it lands after the 07 written earlier and before the pairs.
    encoder.begin_counted_map();
    for (std::uint32_t i = 0; i < 20; ++i) {
        encoder.write_uint(i);
        encoder.write_nil();
    }
    encoder.end_counted_map(20);
    const auto bytes = encoder.bytes();
    // One byte for the 07, three for the header, and two for each of the 20 uint-nil pairs.
    ASSERT_EQ(bytes.size(), 1u + 3u + 40u);
    EXPECT_EQ(to_hex(bytes.subspan(0, 6)), "07 de 00 14 00 c0");
}

TEST(EncoderDepth, RefusesNestingDeeperThanTheLimitUntilCleared) {
    Encoder encoder;
    // 1024 open arrays are still accepted, and the 1025th begin_array sets the error.
    for (int i = 0; i < 1024; ++i) encoder.begin_array(1);
    EXPECT_TRUE(encoder.status().ok());
    encoder.begin_array(0);
    ASSERT_FALSE(encoder.status().ok());
    EXPECT_EQ(encoder.status().error().message(), "depth limit exceeded");
    // clear resets both the error status and the buffer, so the encoder can be used again.
    encoder.clear();
    EXPECT_TRUE(encoder.status().ok());
    EXPECT_EQ(encoder.size(), 0u);
}

TEST(EncoderReuse, StartsEachValueAfterClearInTheSameBuffer) {
    Encoder encoder;
    mpk::encode(encoder, Contig{"chr1", 5});
    encoder.clear();
    // The second value starts at the front of the buffer: 200 is encoded as cc c8 after the "chr2"
    // fixstr.
    mpk::encode(encoder, Contig{"chr2", 200});
    EXPECT_EQ(to_hex(encoder.bytes()), "92 a4 63 68 72 32 cc c8");
}

}  // namespace
}  // namespace meltova::codec_test
