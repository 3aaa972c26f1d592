/*
 * Checks the value types that name places in a reference: how ShortString stores and orders its
 * text, how Region prints, and how ChunkRegion encodes and decodes. Encoded input is built with
 * the fixture helpers enc, map_of, array_of and str, and is read back through mpk::decode_bytes.
 * stream_error gives the text of a failed decode. A ChunkRegion must decode to the same value from
 * both its positional array form and its keyed map form. Its debug and JSON forms are compared as
 * exact strings.
 */
#include <string>

#include <gtest/gtest.h>

#include "meltova-types/codec/json_form.hpp"
#include "record_fixtures.hpp"
#include "sequence/chunk_region.hpp"
#include "sequence/region.hpp"
#include "sequence/short_string.hpp"

namespace meltova::record_test {
namespace {

using sequence::ChunkRegion;
using sequence::Region;
using sequence::ShortString;

// 23 bytes is the largest text kept inline. At 24 bytes the text moves to storage that copies
// share.
TEST(ShortString, HoldsUpTo23BytesInlineAndSharesLongerTexts) {
    const ShortString inline_text(std::string(23, 'x'));
    EXPECT_TRUE(inline_text.is_inline());
    EXPECT_EQ(inline_text.view(), std::string(23, 'x'));

    const ShortString long_text(std::string(24, 'y'));
    EXPECT_FALSE(long_text.is_inline());
    const ShortString copy = long_text;
    // Copying a long text shares its buffer instead of duplicating it, so both views start at the
    // same address.
    EXPECT_EQ(copy.view().data(), long_text.view().data());
    EXPECT_EQ(copy, long_text);
    EXPECT_EQ(copy, std::string(24, 'y'));

    EXPECT_TRUE(ShortString().empty());
    // Ordering is byte-wise, not numeric: "chr10" sorts before "chr2" because '1' < '2' at the
    // fourth byte.
    EXPECT_LT(ShortString("chr10"), ShortString("chr2"));
}

TEST(ShortString, ReadsBackFromStrAndUtf8BinAndRefusesOtherValues) {
    const std::string long_name = "chrUn_KI270302v1_decoy_long";
    // A name longer than 23 bytes takes the shared form through a full encode and decode round
    // trip.
    auto decoded = mpk::decode_bytes<ShortString>(enc(ShortString(long_name)));
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(*decoded, long_name);

    // A bin-typed value is accepted when its bytes are UTF-8 and gives the same text a string
    // would.
    auto from_bin = mpk::decode_bytes<ShortString>(from_hex("c4 04 63 68 72 31"));
    ASSERT_TRUE(from_bin.ok());
    EXPECT_EQ(*from_bin, "chr1");

    // The refusals are a bin whose bytes are not UTF-8, an integer, and a string whose bytes fail
    // UTF-8 checking. Only the prefix of the last message is fixed.
    EXPECT_EQ(stream_error<ShortString>(from_hex("c4 01 ff")), "invalid value: byte array, expected a string");
    EXPECT_EQ(stream_error<ShortString>(from_hex("05")), "invalid type: integer `5`, expected a string");
    EXPECT_NE(stream_error<ShortString>(from_hex("a1 ff")).find("string found to be invalid utf8: "),
              std::string::npos);
}

TEST(Region, PrintsOneBasedInclusiveAndDebugListsItsFields) {
    // start is 0-based and printed plus one, while end is printed unchanged. So start 99, end 200
    // prints as 100-200, and start 0 prints as 1.
    const Region region{"chr1", 99, 200};
    EXPECT_EQ(sequence::to_string(region), "chr1:100-200");
    EXPECT_EQ(sequence::to_string(Region{"chr", 0, 10}), "chr:1-10");
    // The debug form shows the stored numbers, so start stays 99 here.
    EXPECT_EQ(sequence::debug_string(region), "Region { contig: \"chr1\", start: 99, end: 200 }");
}

TEST(ChunkRegion, EncodesAsNestedArraysOrMapsAndReadsBothBack) {
    // The fields in order are region, last_position, overlap_start and overlap_end.
    const ChunkRegion chunk{Region{"chr1", 1, 100201}, 250000, 0, 200};
    const Bytes array_form = enc(chunk);
    // The default form lists the fields by position, with the region nested as its own array.
    // Exact bytes are expected so that any change to the encoding shows.
    EXPECT_EQ(to_hex(array_form), "94 93 a4 63 68 72 31 01 ce 00 01 87 69 ce 00 03 d0 90 00 cc c8");
    // The map form keys every field by name, including the nested region's fields.
    const Bytes map_form = enc(chunk, mpk::Encoder::StructForm::Map);
    EXPECT_EQ(map_form,
              map_of({{"region", map_of({{"contig", str("chr1")}, {"start", enc(1u)}, {"end", enc(100201u)}})},
                      {"last_position", enc(250000u)},
                      {"overlap_start", enc(0u)},
                      {"overlap_end", enc(200u)}}));
    // Either form must decode to the same value, so the decoder accepts arrays and maps alike.
    for (const Bytes& bytes : {array_form, map_form}) {
        auto decoded = mpk::decode_bytes<ChunkRegion>(bytes);
        ASSERT_TRUE(decoded.ok()) << decoded.error().one_line();
        EXPECT_EQ(*decoded, chunk);
    }
    EXPECT_EQ(sequence::debug_string(chunk),
              "ChunkRegion { region: Region { contig: \"chr1\", start: 1, end: 100201 }, last_position: 250000, "
              "overlap_start: 0, overlap_end: 200 }");
    EXPECT_EQ(mpk::json_form(chunk).dump(),
              R"({"region":{"contig":"chr1","start":1,"end":100201},"last_position":250000,"overlap_start":0,)"
              R"("overlap_end":200})");
}

TEST(ChunkRegion, SkipsUnknownKeysAndRefusesShortArrays) {
    // Keys arrive out of declaration order, the nested region's too. The unknown key carries
    // nested containers that the decoder must skip whole.
    const Bytes with_unknown = map_of({{"overlap_end", enc(1u)},
                                       {"extra", array_of({map_of({{"a", enc(1u)}})})},
                                       {"region", map_of({{"end", enc(9u)}, {"contig", str("c")}, {"start", enc(2u)}})},
                                       {"overlap_start", enc(0u)},
                                       {"last_position", enc(9u)}});
    auto decoded = mpk::decode_bytes<ChunkRegion>(with_unknown);
    ASSERT_TRUE(decoded.ok()) << decoded.error().one_line();
    EXPECT_EQ(*decoded, (ChunkRegion{Region{"c", 2, 9}, 9, 0, 1}));

    // An outer array with three of four elements is refused, and so is a full outer array whose
    // region has two of three. Each message names the struct that came up short.
    EXPECT_EQ(stream_error<ChunkRegion>(array_of({enc(Region{"c", 1, 2}), enc(5u), enc(0u)})),
              "invalid length 3, expected struct ChunkRegion with 4 elements");
    EXPECT_EQ(stream_error<ChunkRegion>(array_of({array_of({str("c"), enc(1u)}), enc(5u), enc(0u), enc(0u)})),
              "invalid length 2, expected struct Region with 3 elements");
    // A scalar where a struct is expected is refused, as is a map that lacks a required field.
    EXPECT_EQ(stream_error<ChunkRegion>(str("chr1")), "invalid type: string \"chr1\", expected struct ChunkRegion");
    EXPECT_EQ(stream_error<ChunkRegion>(map_of({{"region", enc(Region{"c", 1, 2})}})), "missing field `last_position`");
}

}  // namespace
}  // namespace meltova::record_test
