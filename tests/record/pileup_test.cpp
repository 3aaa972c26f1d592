/*
 * Tests for the pileup records: the shared read array `SimpleReads`, how `SimpleRead`,
 * `PositionInRead` and `Pileup` encode and decode, their JSON and debug text, and how a pileup
 * finds its index in its segment. Most tests encode a value with the fixture helpers, decode it
 * back in array and map struct forms, and compare the result with the original. Hand-built byte
 * sequences check the decoder's exact error messages. The `Pileup` cases start from
 * `golden_record()` and change single fields.
 */
#include "call/pileup/pileup.hpp"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "call/pileup/pileup_json.hpp"
#include "record_fixtures.hpp"

namespace meltova::record_test {
namespace {

using pileup::Pileup;
using pileup::PositionInRead;
using pileup::SimpleRead;
using pileup::SimpleReads;
using types::Base;
using types::Strand;

// Moving the vector in hands its buffer to `SimpleReads`, which the address check proves. Copies
// then share that one array, so the copy moved into the thread still reads element 1 after
// `shared` is reset on the main thread. A default-built value is empty, equals one built from an
// empty vector, and prints as "[]".
TEST(SimpleReads, CopiesShareOneArrayThatOutlivesTheOriginalOnAnotherThread) {
    std::vector<SimpleRead> reads(2);
    reads[1].base = Base::G;
    const SimpleRead* storage = reads.data();
    auto shared = std::make_unique<SimpleReads>(std::move(reads));
    EXPECT_EQ(&(*shared)[0], storage);  // taken over, not copied

    SimpleReads copy = *shared;
    EXPECT_TRUE(copy.shares_with(*shared));
    // The lambda owns the only remaining copy, so `shared.reset()` before `join` tests that the
    // storage lives as long as any copy does.
    std::thread holder([moved = std::move(copy)] { EXPECT_EQ(moved[1].base, Base::G); });
    shared.reset();
    holder.join();

    EXPECT_TRUE(SimpleReads().empty());
    EXPECT_EQ(SimpleReads(), SimpleReads(std::vector<SimpleRead>{}));
    EXPECT_EQ(debug_string(SimpleReads()), "[]");
}

// The nine fields encode as a nine-element array by default. The map form starts with a fixmap
// header for nine keys. Both forms must decode to an equal read.
TEST(SimpleRead, EncodesAsNineElementsOrANineKeyMap) {
    const SimpleRead read{Base::T, 200, 0, Strand::OB, true, false, {95, 151}, 70000, 3};
    EXPECT_EQ(to_hex(enc(read)), "99 a1 54 cc c8 00 a2 4f 42 c3 c2 92 5f cc 97 ce 00 01 11 70 03");
    const Bytes map_form = enc(read, mpk::Encoder::StructForm::Map);
    EXPECT_EQ(map_form[0], 0x89);
    for (const Bytes& bytes : {enc(read), map_form}) {
        auto decoded = mpk::decode_bytes<SimpleRead>(bytes);
        ASSERT_TRUE(decoded.ok()) << decoded.error().one_line();
        EXPECT_EQ(*decoded, read);
    }
    // The nested `position` struct follows the same form switch: in map form it is a two-key map.
    EXPECT_EQ(to_hex(enc(read.position, mpk::Encoder::StructForm::Map)).substr(0, 2), "82");
}

// Strand is spliced in by hand, with every other field encoded normally, so only the strand's
// encoding varies between cases.
TEST(SimpleRead, RefusesAStrandOfNAAndTakesItsIndexOrNamedMap) {
    const SimpleRead read{Base::A, 30, 60, Strand::Unknown, false, true, {1, 2}, 3, 0};
    const auto with_strand = [&](const Bytes& strand) {
        return array_of({enc(read.base), enc(read.qual), enc(read.mapq), strand, enc(read.reverse), enc(read.second),
                         enc(read.position), enc(read.matching_bases), enc(read.indels)});
    };
    EXPECT_EQ(stream_error<SimpleRead>(with_strand(str("NA"))),
              "unknown variant `NA`, expected one of `OT`, `OB`, `Unknown`");
    // Each accepted form decodes to `Strand::Unknown`: its variant index 2, a one-entry map keyed
    // by the variant name with a nil value, and a one-entry map keyed by index 2 with a nil value.
    // Index 2 matches the variant order `OT`, `OB`, `Unknown` given in the error above.
    for (const Bytes& strand : {enc(2u), map_of({{"Unknown", {0xc0}}}), concat({{0x81, 0x02, 0xc0}})}) {
        auto decoded = mpk::decode_bytes<SimpleRead>(with_strand(strand));
        ASSERT_TRUE(decoded.ok()) << decoded.error().one_line();
        EXPECT_EQ(*decoded, read);
    }
}

// `PositionInRead` also decodes from a bin value whose payload holds both fields. A payload one
// byte long is refused as a struct with too few elements.
TEST(PositionInRead, ReadsFromABinaryValueOfSmallIntegers) {
    auto decoded = mpk::decode_bytes<PositionInRead>(from_hex("c4 03 05 c8 01"));
    ASSERT_TRUE(decoded.ok()) << decoded.error().one_line();
    EXPECT_EQ(*decoded, (PositionInRead{5, 200}));
    EXPECT_EQ(stream_error<PositionInRead>(from_hex("c4 01 05")),
              "invalid length 1, expected struct PositionInRead with 2 elements");
}

// The golden pileup has five fields, so its array form opens with a five-element array header and
// its map form with a five-key map header.
TEST(Pileup, ReadsBackFromArrayAndMapFormsAndRefusesShortArrays) {
    const Pileup pileup = golden_record().pileup;
    const Bytes array_form = enc(pileup);
    const Bytes map_form = enc(pileup, mpk::Encoder::StructForm::Map);
    EXPECT_EQ(array_form[0], 0x95);
    EXPECT_EQ(map_form[0], 0x85);
    for (const Bytes& bytes : {array_form, map_form}) {
        auto decoded = mpk::decode_bytes<Pileup>(bytes);
        ASSERT_TRUE(decoded.ok()) << decoded.error().one_line();
        EXPECT_EQ(*decoded, pileup);
    }
    // Three of the five fields give a length error. A boolean in place of the struct gives a type
    // error.
    EXPECT_EQ(stream_error<Pileup>(array_of({enc(pileup.region), enc(pileup.context), enc(pileup.pos)})),
              "invalid length 3, expected struct Pileup with 5 elements");
    EXPECT_EQ(stream_error<Pileup>(enc(true)), "invalid type: boolean `true`, expected struct Pileup");
    // `reads` must be a sequence, so an empty map in its place is refused even though the element
    // count is right.
    EXPECT_EQ(stream_error<Pileup>(array_of(
                  {enc(pileup.region), enc(pileup.context), enc(pileup.pos), map_of({}), enc(pileup.reference_base)})),
              "invalid type: map, expected a sequence");
}

// The golden region starts at 99, so position 100 has index 1. Position 98 falls before the start
// and yields an error. That message shows the segment as chr1:100-300 although its start field is
// 99.
TEST(Pileup, GivesItsIndexInTheSegmentOrRefusesAPositionBeforeIt) {
    Pileup pileup = golden_record().pileup;
    auto idx = pileup.idx();
    ASSERT_TRUE(idx.ok());
    EXPECT_EQ(*idx, 1u);
    pileup.pos = 98;
    auto before = pileup.idx();
    ASSERT_FALSE(before.ok());
    EXPECT_EQ(before.error().message(), "Position 98 is not in segment chr1:100-300");
}

// JSON and debug text list the fields in declaration order. Base N appears as "Unknown" in JSON
// but as `N` in debug text. Unset context neighbours appear as null and `None`.
TEST(Pileup, HasJsonAndDebugFormsWithItsFieldsInOrder) {
    Pileup pileup;
    pileup.region = sequence::ChunkRegion{sequence::Region{"chr1", 0, 10}, 10, 0, 0};
    pileup.context.me = Base::N;
    pileup.pos = 3;
    pileup.reads = SimpleReads({SimpleRead{Base::N, 255, 0, Strand::OT, false, false, {0, 1}, 1, 0}});
    pileup.reference_base = Base::N;
    EXPECT_EQ(pileup::to_json(pileup).dump(),
              R"({"region":{"region":{"contig":"chr1","start":0,"end":10},"last_position":10,"overlap_start":0,)"
              R"("overlap_end":0},"context":{"before_2":null,"before_1":null,"me":"Unknown","after_1":null,)"
              R"("after_2":null},"pos":3,"reads":[{"base":"Unknown","qual":255,"mapq":0,"strand":"OT",)"
              R"("reverse":false,"second":false,"position":{"pos":0,"read_length":1},"matching_bases":1,)"
              R"("indels":0}],"reference_base":"Unknown"})");
    EXPECT_EQ(debug_string(pileup),
              "Pileup { region: ChunkRegion { region: Region { contig: \"chr1\", start: 0, end: 10 }, last_position: "
              "10, overlap_start: 0, overlap_end: 0 }, context: SequenceContext { before_2: None, before_1: None, me: "
              "N, after_1: None, after_2: None }, pos: 3, reads: [SimpleRead { base: N, qual: 255, mapq: 0, strand: "
              "OT, reverse: false, second: false, position: PositionInRead { pos: 0, read_length: 1 }, "
              "matching_bases: 1, indels: 0 }], reference_base: N }");
}

}  // namespace
}  // namespace meltova::record_test
