/*
 * Checks MpkEntry, which holds a header, a VCF header or a PileupMetrics record and is written as
 * a one-pair map from the kind name to its content. Tests pin the exact bytes of the header
 * entries. They show that an entry borrowing a record writes the same bytes as one owning it, and
 * decodes back as an entry with its own record. Every kind is read back from array and map forms,
 * and a table of malformed entries pins the messages from stream_error. The last tests cover the
 * one-line JSON and the debug text.
 */
#include "io/mpk/mpk_entry.hpp"

#include <string>

#include <gtest/gtest.h>

#include "io/mpk/mpk_entry_json.hpp"
#include "record_fixtures.hpp"

namespace meltova::record_test {
namespace {

using record_stream::Contig;
using record_stream::MpkEntry;
using record_stream::MpkHeader;
using record_stream::MpkVcfHeader;

// Two contigs, one sample and one metadata line; chr2's length of 70000 needs a wider integer than
// chr1's 1000.
MpkVcfHeader vcf_header() {
    return MpkVcfHeader{{Contig{"chr1", 1000}, Contig{"chr2", 70000}}, {"sample"}, {"source=meltova"}};
}

TEST(MpkEntry, EncodesTheHeaderEntriesToTheirExactBytes) {
    // The exact byte checks below depend on this version string.
    EXPECT_EQ(MpkHeader::current().meltova_version, "2.1.1");
    const Bytes header = enc(MpkEntry(MpkHeader::current()));
    // 15 bytes = map marker 1 + fixstr marker 1 + "Header" 6 + one-element array marker 1 + fixstr
    // marker 1 + five version bytes.
    EXPECT_EQ(header.size(), 15u);
    EXPECT_EQ(to_hex(header), to_hex(concat({{0x81, 0xa6}, text_bytes("Header"), {0x91, 0xa5}, text_bytes("2.1.1")})));
    // An empty VcfHeader is an array of three empty arrays (0x90 each), one for each list.
    EXPECT_EQ(to_hex(enc(MpkEntry(MpkVcfHeader{}))),
              to_hex(concat({{0x81, 0xa9}, text_bytes("VcfHeader"), {0x93, 0x90, 0x90, 0x90}})));
    // A Contig is a two-element array of name and length, with 1000 taking the uint16 marker cd.
    EXPECT_EQ(to_hex(enc(Contig{"chr1", 1000})), "92 a4 63 68 72 31 cd 03 e8");
    EXPECT_EQ(enc(Contig{"chr1", 1000}, mpk::Encoder::StructForm::Map),
              map_of({{"name", str("chr1")}, {"length", enc(1000u)}}));
}

TEST(MpkEntry, WritesABorrowedRecordLikeAnOwnedOneAndReadsItBackOwned) {
    const metrics::PileupMetrics record = golden_record();
    // The borrowed entry points at record rather than holding a copy, as the address check below
    // shows, so record must outlive it.
    const MpkEntry borrowed = MpkEntry::borrowed(record);
    const Bytes bytes = enc(borrowed);
    // Borrowing does not change the output: the bytes equal those of an entry owning a fresh
    // golden record.
    EXPECT_EQ(bytes, enc(MpkEntry(golden_record())));
    EXPECT_EQ(to_hex(bytes), to_hex(concat({{0x81, 0xa6}, text_bytes("Record"), enc(record)})));
    EXPECT_EQ(borrowed.record(), &record);

    // The decoded entry holds its own record at a different address, yet it compares equal to the
    // borrowed entry.
    auto decoded = mpk::decode_bytes<MpkEntry>(bytes);
    ASSERT_TRUE(decoded.ok()) << decoded.error().one_line();
    ASSERT_EQ(decoded->kind(), MpkEntry::Kind::Record);
    EXPECT_NE(decoded->record(), &record);
    EXPECT_EQ(*decoded, borrowed);
    // take_record on an rvalue entry hands out the record; copying a borrowed entry first also
    // yields an equal record.
    EXPECT_EQ(std::move(*decoded).take_record(), record);
    EXPECT_EQ(MpkEntry(borrowed).take_record(), record);
}

TEST(MpkEntry, ReadsEveryKindBackInArrayAndMapForms) {
    for (const auto form : {mpk::Encoder::StructForm::Array, mpk::Encoder::StructForm::Map}) {
        for (const MpkEntry& entry :
             {MpkEntry(MpkHeader::current()), MpkEntry(vcf_header()), MpkEntry(golden_record())}) {
            // kind_name labels each iteration, so a failure shows which kind broke.
            SCOPED_TRACE(std::string(entry.kind_name()));
            auto decoded = mpk::decode_bytes<MpkEntry>(enc(entry, form));
            ASSERT_TRUE(decoded.ok()) << decoded.error().one_line();
            EXPECT_EQ(*decoded, entry);
        }
    }
    // The kind name may also come as a six-byte binary (c4 06); the header content is then read as
    // usual, here with version "x".
    auto bin_kind = mpk::decode_bytes<MpkEntry>(concat({{0x81, 0xc4, 0x06}, text_bytes("Header"), {0x91}, str("x")}));
    ASSERT_TRUE(bin_kind.ok());
    EXPECT_EQ(bin_kind->header()->meltova_version, "x");
}

TEST(Contig, ReadsFromMapsByNameOrPositionInAnyOrder) {
    // The second input is a two-pair map keyed by field index, with length (1) before name (0), so
    // keys may come in any order.
    for (const Bytes& bytes : {map_of({{"length", enc(1000u)}, {"name", str("chr1")}}),
                               concat({{0x82, 0x01}, enc(1000u), {0x00}, str("chr1")})}) {
        auto decoded = mpk::decode_bytes<Contig>(bytes);
        ASSERT_TRUE(decoded.ok()) << decoded.error().one_line();
        EXPECT_EQ(*decoded, (Contig{"chr1", 1000}));
    }
    // Keys are case sensitive: "Name" is not taken for name, so name is reported missing.
    EXPECT_EQ(stream_error<Contig>(map_of({{"Name", str("chr1")}, {"length", enc(1000u)}})), "missing field `name`");
    // d0 00 is zero written as int8, and it is refused as a field key, while the fixint keys 0 and
    // 1 above are accepted.
    EXPECT_EQ(stream_error<Contig>(concat({{0x81, 0xd0, 0x00}, str("chr1")})),
              "invalid type: integer `0`, expected field identifier");
    EXPECT_EQ(stream_error<Contig>(array_of({str("chr1")})),
              "invalid length 1, expected struct Contig with 2 elements");
}

struct EntryFault {
    std::string name;
    Bytes bytes;
    std::string message;
};

void PrintTo(const EntryFault& c, std::ostream* os) { *os << c.name; }

class FaultyEntry : public testing::TestWithParam<EntryFault> {};

TEST_P(FaultyEntry, FailsWithTheDecodersMessage) {
    // The messages are those of stream_error, which words a map of two kinds as an array length
    // fault.
    EXPECT_EQ(stream_error<MpkEntry>(GetParam().bytes), GetParam().message);
}

// An empty binary value in place of the header reads like an empty array and gives the same length
// message. A record needs all six top-level fields, so five are refused.
INSTANTIATE_TEST_SUITE_P(
    Table, FaultyEntry,
    testing::Values(EntryFault{"an unknown kind", concat({{0x81}, str("Records"), {0x90}}),
                               "unknown variant `Records`, expected one of `Header`, `VcfHeader`, `Record`"},
                    EntryFault{"a bare kind name", str("Header"),
                               "invalid type: unit variant, expected newtype variant"},
                    EntryFault{"a map of two kinds", concat({{0x82}, str("Header"), {0x90}, str("Header"), {0x90}}),
                               "array had incorrect length, expected 2"},
                    EntryFault{"an empty header", concat({{0x81}, str("Header"), {0x90}}),
                               "invalid length 0, expected struct MpkHeader with 1 element"},
                    EntryFault{"an empty binary header", concat({{0x81}, str("Header"), {0xc4, 0x00}}),
                               "invalid length 0, expected struct MpkHeader with 1 element"},
                    EntryFault{"a header of a number", concat({{0x81}, str("Header"), {0x07}}),
                               "invalid type: integer `7`, expected struct MpkHeader"},
                    EntryFault{"a VCF header of two lists", concat({{0x81}, str("VcfHeader"), {0x92, 0x90, 0x90}}),
                               "invalid length 2, expected struct MpkVcfHeader with 3 elements"},
                    EntryFault{"a record of five fields",
                               concat({{0x81},
                                       str("Record"),
                                       {0x95},
                                       enc(golden_record().pileup),
                                       enc(golden_record().pos_metrics),
                                       enc(golden_record().pos_filters),
                                       enc(golden_record().ref_metrics),
                                       enc(golden_record().alts)}),
                               "invalid length 5, expected struct PileupMetrics with 6 elements"}));

TEST(MpkEntry, PrintsAsOneCompactJsonObjectPerKind) {
    EXPECT_EQ(record_stream::to_json_line(MpkEntry(MpkHeader::current())), R"({"Header":{"meltova_version":"2.1.1"}})");
    EXPECT_EQ(record_stream::to_json_line(MpkEntry(vcf_header())),
              R"({"VcfHeader":{"contigs":[{"name":"chr1","length":1000},{"name":"chr2","length":70000}],)"
              R"("samples":["sample"],"metadata":["source=meltova"]}})");
    metrics::PileupMetrics record = golden_record();
    // NaN and infinity have no JSON spelling, so the line must write them as null.
    record.alts[0].filters.ml = std::numeric_limits<double>::quiet_NaN();
    record.pos_metrics.extended.region_entropy = std::numeric_limits<double>::infinity();
    const std::string line = record_stream::to_json_line(MpkEntry::borrowed(record));
    // rfind starting at 0 returns 0 only if the line begins with this prefix.
    EXPECT_EQ(line.rfind(R"({"Record":{"pileup":{"region":)", 0), 0u);
    EXPECT_NE(line.find(R"("region_entropy":null,)"), std::string::npos);
    EXPECT_NE(line.find(R"("filters":{"ml":null,)"), std::string::npos);
    // The line must hold no space or newline, so each entry stays on a single line.
    EXPECT_EQ(line.find_first_of(" \n"), std::string::npos);
}

TEST(MpkEntry, HasADebugFormNamingTheKindAndItsContent) {
    EXPECT_EQ(debug_string(MpkEntry(MpkHeader::current())), "Header(MpkHeader { meltova_version: \"2.1.1\" })");
    EXPECT_EQ(debug_string(MpkEntry(vcf_header())),
              "VcfHeader(MpkVcfHeader { contigs: [Contig { name: \"chr1\", length: 1000 }, Contig { name: \"chr2\", "
              "length: 70000 }], samples: [\"sample\"], metadata: [\"source=meltova\"] })");
    // Only the start is checked here; the record's debug text is checked in detail in
    // pileup_metrics_test.
    EXPECT_EQ(debug_string(MpkEntry(golden_record())).rfind("Record(PileupMetrics { pileup: Pileup {", 0), 0u);
}

}  // namespace
}  // namespace meltova::record_test
