// The reader over real LZ4 files: the header entries, the end of a stream, cut and damaged streams, and the decoding
// errors of single entries as the reader reports them.
#include "io/mpk/message_pack_reader.hpp"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "io/mpk/message_pack_writer.hpp"
#include "record_fixtures.hpp"
#include "stream_support.hpp"

namespace meltova::stream_test {
namespace {

using record_stream::MessagePackReader;
using record_stream::MpkEntry;
using record_stream::MpkHeader;
using record_stream::MpkStream;
using record_stream::MpkVcfHeader;
using record_test::array_of;
using record_test::concat;
using record_test::enc;
using record_test::from_hex;
using record_test::map_of;
using record_test::str;

// The Header entry most streams below start with; a stream that begins with anything else is
// refused, as RefusesStreamsWithoutAHeaderEntry shows.
const Bytes kHeaderEntry = enc(MpkEntry(MpkHeader{"2.1.1"}));

// A one-entry map from the kind's name to its content, the form in which the tests write an entry
// by hand; 0x81 is the MessagePack marker of a map with one pair.
Bytes kind(std::string_view name, const Bytes& content) { return concat({{0x81}, str(name), content}); }

// Built on the first call and kept for the whole test process, so every encoding below starts from
// the same record.
const metrics::PileupMetrics& golden() {
    static const metrics::PileupMetrics record = record_test::golden_record();
    return record;
}

// A field list in map form where `overrides` replace the encoded value of the fields they name.
using Fields = std::vector<std::pair<std::string, Bytes>>;

// Fields arrive by value so overrides can replace values in the copy; an override naming no field
// changes nothing, and removed fields are neither written nor counted.
Bytes map_with(Fields fields, const Fields& overrides, const std::vector<std::string>& removed = {}) {
    Bytes out;
    std::size_t count = 0;
    for (auto& [name, value] : fields) {
        if (std::find(removed.begin(), removed.end(), name) != removed.end()) continue;
        for (const auto& [override_name, override_value] : overrides) {
            if (override_name == name) value = override_value;
        }
        const Bytes key = str(name);
        out.insert(out.end(), key.begin(), key.end());
        out.insert(out.end(), value.begin(), value.end());
        ++count;
    }
    // The map header needs the final count, so it is put in front after the loop; 0x80 + count is
    // the one-byte MessagePack map header, which holds up to 15 pairs, more than the at most 12
    // fields used here.
    out.insert(out.begin(), static_cast<std::uint8_t>(0x80 + count));
    return out;
}

// The golden record's reference metrics by field name, each value in its normal encoding, so a
// test can break exactly one field.
Bytes ref_metrics_with(const Fields& overrides) {
    const auto& m = golden().ref_metrics;
    return map_with({{"base", enc(m.base)},
                     {"depth", enc(m.depth)},
                     {"baseq", enc(m.baseq)},
                     {"mapq", enc(m.mapq)},
                     {"strand_count", enc(m.strand_count)},
                     {"baseq_s", enc(m.baseq_s)},
                     {"mapq_s", enc(m.mapq_s)},
                     {"num_aligned_bases", enc(m.num_aligned_bases)},
                     {"num_indels", enc(m.num_indels)},
                     {"position_in_read", enc(m.position_in_read)},
                     {"allele_frequency", enc(m.allele_frequency)},
                     {"denovo", enc(m.denovo)}},
                    overrides);
}

// The extended metrics sit in the same map as depth and the others, at one level; removed drops a
// member entirely to test a missing field.
Bytes pos_metrics_with(const Fields& overrides, const std::vector<std::string>& removed = {}) {
    const auto& m = golden().pos_metrics;
    return map_with({{"depth", enc(m.depth)},
                     {"baseq", enc(m.baseq)},
                     {"mapq", enc(m.mapq)},
                     {"mapq0", enc(m.mapq0)},
                     {"cpg", enc(m.cpg)},
                     {"region_entropy", enc(m.extended.region_entropy)},
                     {"genotype", enc(m.extended.genotype)},
                     {"methylation_strand_info", enc(m.extended.methylation_strand_info)},
                     {"methylated", enc(m.extended.methylated)},
                     {"denovo_adj", enc(m.extended.denovo_adj)}},
                    overrides, removed);
}

// Overrides here replace a whole member, such as ref_metrics with a map built by ref_metrics_with.
Bytes record_with(const Fields& overrides) {
    const auto& r = golden();
    return kind("Record", map_with({{"pileup", enc(r.pileup)},
                                    {"pos_metrics", enc(r.pos_metrics)},
                                    {"pos_filters", enc(r.pos_filters)},
                                    {"ref_metrics", enc(r.ref_metrics)},
                                    {"alts", enc(r.alts)},
                                    {"tags", enc(r.tags)}},
                                   overrides));
}

// Wraps an empty array in depth - 1 one-element arrays, e.g. depth 3 gives 0x91 0x91 0x90, three
// arrays nested; depth must be at least 1.
Bytes nested_arrays(std::size_t depth) {
    Bytes out(depth - 1, 0x91);
    out.push_back(0x90);
    return out;
}

// Drops the last n bytes so an entry ends early; n must not exceed the size.
Bytes without_last(Bytes bytes, std::size_t n) {
    bytes.resize(bytes.size() - n);
    return bytes;
}

// A VcfHeader entry in map form whose extra, unknown member holds `value`.
Bytes vcf_header_with_extra(const Bytes& value) {
    // The three known members are empty arrays, so the only content that matters is the unknown
    // member, which the reader has to walk through to skip.
    return kind("VcfHeader", map_of({{"contigs", {0x90}}, {"samples", {0x90}}, {"metadata", {0x90}}, {"x", value}}));
}

// The directory lives as long as the Stream, so the file outlasts each read in a test; stream_of
// hands it out in a unique_ptr.
struct Stream {
    TempDir dir;
    std::filesystem::path path;
};

std::unique_ptr<Stream> stream_of(const Bytes& content) {
    auto stream = std::make_unique<Stream>();
    stream->path = stream->dir.file("s.mpk.lz4");
    // write_frame puts the content into an LZ4 frame, whereas write_file writes bytes as they are.
    write_frame(stream->path, content);
    return stream;
}

// An error from open returns early through MELTOVA_TRY_ASSIGN; otherwise read() consumes the
// reader and yields the version, the optional VCF header and the remaining entries.
Result<MpkStream> read_path(const std::filesystem::path& path) {
    MELTOVA_TRY_ASSIGN(auto reader, MessagePackReader::open(path.string()));
    return std::move(reader).read();
}

// Every entry after the header entries, then the report that ended them ("" for a clean end).
struct Drained {
    std::vector<MpkEntry> entries;
    // Messages outermost first; empty when the entries ended cleanly.
    std::vector<std::string> error;
};

// next() gives an error, an empty value at the end, or an entry; draining stops at the first
// error, so entries after a failure are never looked at.
Drained drain(MpkStream& stream) {
    Drained out;
    for (;;) {
        auto item = stream.entries.next();
        if (!item.ok()) {
            out.error = item.error().chain();
            return out;
        }
        if (!*item) return out;
        out.entries.push_back(std::move(**item));
    }
}

// One case: a name that also titles the generated test, the bytes of the entry that follows the
// Header entry, and the start of the expected message.
struct FaultyEntry {
    std::string name;
    Bytes entry;
    std::string message;  // the decoder's message below "Failed to decode structure from MessagePack"
};

// Lets gtest print a case by its name instead of its bytes.
void PrintTo(const FaultyEntry& c, std::ostream* os) { *os << c.name; }

class AFaultyEntry : public testing::TestWithParam<FaultyEntry> {};

TEST_P(AFaultyEntry, EndsTheEntriesWithTheDecodersMessage) {
    // The faulty entry follows a valid Header entry, so opening succeeds and the fault only shows
    // when the entries are drained.
    const auto stream = stream_of(concat({kHeaderEntry, GetParam().entry}));
    auto read = read_path(stream->path);
    ASSERT_TRUE(read.ok()) << read.error().one_line();
    EXPECT_EQ(read->version, "2.1.1");
    // Even a faulty entry of the VcfHeader kind is not taken as the stream's VCF header.
    EXPECT_FALSE(read->vcf_header.has_value());
    const Drained drained = drain(*read);
    // The faulty entry is the only one, so nothing decodes before the error.
    EXPECT_TRUE(drained.entries.empty());
    ASSERT_GE(drained.error.size(), 2u);
    EXPECT_EQ(drained.error[0], "Failed to decode structure from MessagePack");
    // Only a prefix is compared because some messages go on with details, as in the invalid UTF-8
    // case and the cut entry's "IO error while reading ".
    EXPECT_EQ(drained.error[1].substr(0, GetParam().message.size()), GetParam().message);
}

// The float64 encoding of 1.5, which a probability field must refuse for being above 1.
const Bytes kF64_1_5 = from_hex("cb 3f f8 00 00 00 00 00 00");

// The cases cover the entry's kind and shape, wrong markers, integers outside their type, wrong
// array lengths, base variants, a missing member, nesting one level too deep, lengths declared
// beyond the data and a cut entry; the lambda names each generated test after its case.
INSTANTIATE_TEST_SUITE_P(
    TheReader, AFaultyEntry,
    testing::Values(
        FaultyEntry{"UnknownKind", kind("Foo", {0xc0}),
                    "unknown variant `Foo`, expected one of `Header`, `VcfHeader`, `Record`"},
        FaultyEntry{"BareKindName", str("Record"), "invalid type: unit variant, expected newtype variant"},
        FaultyEntry{"EmptyHeaderArray", kind("Header", {0x90}),
                    "invalid length 0, expected struct MpkHeader with 1 element"},
        FaultyEntry{"ShortVcfHeader", kind("VcfHeader", {0x92, 0x90, 0x90}),
                    "invalid length 2, expected struct MpkVcfHeader with 3 elements"},
        FaultyEntry{"ReservedMarker", kind("VcfHeader", {0xc1}), "wrong msgpack marker Reserved"},
        FaultyEntry{"InvalidUtf8Name", kind("VcfHeader", from_hex("93 91 92 a1 ff 01 90 90")),
                    "string found to be invalid utf8: "},
        FaultyEntry{"SignedFieldKey", kind("VcfHeader", concat({from_hex("93 91 81 d0 00"), str("x"), {0x90, 0x90}})),
                    "invalid type: integer `0`, expected field identifier"},
        FaultyEntry{"NegativeLength", kind("VcfHeader", concat({{0x93, 0x91, 0x92}, str("x"), {0xff, 0x90, 0x90}})),
                    "invalid value: integer `-1`, expected u64"},
        FaultyEntry{"CountAbove32Bits",
                    record_with({{"ref_metrics", ref_metrics_with({{"depth", from_hex("cf 00 00 00 01 00 00 "
                                                                                      "00 00")}})}}),
                    "invalid value: integer `4294967296`, expected u32"},
        FaultyEntry{"CountAsText", record_with({{"ref_metrics", ref_metrics_with({{"depth", str("a")}})}}),
                    "wrong msgpack marker FixStr(1)"},
        FaultyEntry{"FloatAsNil", record_with({{"ref_metrics", ref_metrics_with({{"baseq", {0xc0}}})}}),
                    "invalid type: unit value, expected f64"},
        FaultyEntry{"FrequencyAboveOne",
                    record_with({{"ref_metrics", ref_metrics_with({{"allele_frequency", kF64_1_5}})}}),
                    "Probability value `1.5` is outside the valid range [0, 1]"},
        FaultyEntry{"ByStrandOfTwo",
                    record_with({{"ref_metrics", ref_metrics_with({{"strand_count", array_of({str("C"), {1}})}})}}),
                    "invalid length 2, expected struct ByStrand with 3 elements"},
        FaultyEntry{
            "ByStrandOfFour",
            record_with({{"ref_metrics", ref_metrics_with({{"strand_count", array_of({str("C"), {1}, {0}, {0}})}})}}),
            "array had incorrect length, expected 3"},
        FaultyEntry{"BaseN", record_with({{"ref_metrics", ref_metrics_with({{"base", str("N")}})}}),
                    "unknown variant `N`, expected one of `A`, `C`, `G`, `T`, `Unknown`"},
        FaultyEntry{"BaseWithContent",
                    record_with({{"ref_metrics", ref_metrics_with({{"base", map_of({{"A", {1}}})}})}}),
                    "wrong msgpack marker FixPos(1)"},
        FaultyEntry{"BaseIndexFive", record_with({{"ref_metrics", ref_metrics_with({{"base", {5}}})}}),
                    "invalid value: integer `5`, expected variant index 0 <= i < 5"},
        FaultyEntry{"TagAsInteger", record_with({{"tags", array_of({{1}, {0xc2}, {0xc2}, {0xc2}, {0xc2}, {0xc2}})}}),
                    "invalid type: integer `1`, expected a boolean"},
        FaultyEntry{"PositionMetricsAsArray", record_with({{"pos_metrics", {0x90}}}),
                    "invalid type: sequence, expected struct PositionMetrics"},
        FaultyEntry{"PositionMetricsWithoutMethylation",
                    record_with({{"pos_metrics", pos_metrics_with({}, {"methylated"})}}), "missing field `methylated`"},
        FaultyEntry{"DeepestArrayAtLevel1024", vcf_header_with_extra(nested_arrays(1023)), "depth limit exceeded"},
        FaultyEntry{"HugeDeclaredArray", kind("VcfHeader", from_hex("93 dd ff ff ff ff")),
                    "IO error while reading marker: unexpected end of data"},
        FaultyEntry{"HugeDeclaredString", kind("VcfHeader", from_hex("93 90 91 db ff ff ff ff 61 62")),
                    "IO error while reading data: unexpected end of data"},
        FaultyEntry{"EntryCutShort", without_last(enc(MpkEntry(golden())), 3), "IO error while reading "}),
    [](const testing::TestParamInfo<FaultyEntry>& info) { return info.param.name; });

TEST(MessagePackReader, AcceptsTheLenientFormsOfAnEntry) {
    // 0xd0 is the MessagePack signed 8-bit marker, so this is 7 written as a signed integer,
    // accepted for an unsigned count because it is not negative, unlike the -1 of NegativeLength.
    const Bytes seven = from_hex("d0 07");
    // Each form has a refused counterpart above: nesting one level shallower than
    // DeepestArrayAtLevel1024, the base as a map whose value is nil instead of an integer, and a
    // missing genotype where a missing methylated is refused.
    const auto stream = stream_of(concat({
        kHeaderEntry,
        vcf_header_with_extra(nested_arrays(1022)),
        record_with({{"ref_metrics", ref_metrics_with({{"depth", seven}, {"base", map_of({{"A", {0xc0}}})}})},
                     {"pos_metrics", pos_metrics_with({{"mapq0", {3}}}, {"genotype"})}}),
    }));
    auto read = read_path(stream->path);
    ASSERT_TRUE(read.ok()) << read.error().one_line();
    // The unknown member is skipped and the three known ones are empty, so the header equals a
    // default MpkVcfHeader.
    EXPECT_EQ(read->vcf_header, MpkVcfHeader{});
    const Drained drained = drain(*read);
    // error.back() is evaluated only when the assertion fails, so an empty chain is never indexed.
    ASSERT_TRUE(drained.error.empty()) << drained.error.back();
    ASSERT_EQ(drained.entries.size(), 1u);
    const metrics::PileupMetrics& record = *drained.entries[0].record();
    EXPECT_EQ(record.ref_metrics.depth, 7u);
    EXPECT_EQ(record.ref_metrics.base, types::Base::A);
    EXPECT_EQ(record.pos_metrics.mapq0, 3u);
    // An absent genotype reads as an empty optional, while methylated keeps the golden value.
    EXPECT_FALSE(record.pos_metrics.extended.genotype.has_value());
    EXPECT_EQ(record.pos_metrics.extended.methylated, golden().pos_metrics.extended.methylated);
}

TEST(MessagePackReader, FindsTheHeaderEntriesInTheirPlaces) {
    const Bytes vcf = enc(MpkEntry(sample_vcf_header()));
    const Bytes record = enc(MpkEntry(golden()));
    const Bytes later_header = enc(MpkEntry(MpkHeader{"9.9.9"}));

    // A stream of just the Header entry has neither a VCF header nor entries.
    auto only_header = stream_of(kHeaderEntry);
    auto read = read_path(only_header->path);
    ASSERT_TRUE(read.ok());
    EXPECT_FALSE(read->vcf_header.has_value());
    EXPECT_TRUE(drain(*read).entries.empty());

    // With a record in second place there is no VCF header, and the later Header and VcfHeader
    // entries come back as ordinary entries in their order.
    auto without_vcf = stream_of(concat({enc(MpkEntry(MpkHeader{"0.1"})), record, later_header, vcf}));
    read = read_path(without_vcf->path);
    ASSERT_TRUE(read.ok());
    // The version comes from the first Header entry, not from the later 9.9.9 one.
    EXPECT_EQ(read->version, "0.1");
    EXPECT_FALSE(read->vcf_header.has_value());
    const Drained drained = drain(*read);
    EXPECT_TRUE(drained.error.empty());
    ASSERT_EQ(drained.entries.size(), 3u);
    EXPECT_TRUE(drained.entries[0] == MpkEntry(golden()));
    EXPECT_TRUE(drained.entries[1] == MpkEntry(MpkHeader{"9.9.9"}));
    EXPECT_TRUE(drained.entries[2] == MpkEntry(sample_vcf_header()));

    // A second entry of the VcfHeader kind that fails to decode still lets the stream open with
    // its version; the failure is reported when the entries are drained.
    auto failing_second = stream_of(concat({kHeaderEntry, kind("VcfHeader", {0x90})}));
    read = read_path(failing_second->path);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read->version, "2.1.1");
    EXPECT_EQ(drain(*read).error,
              (std::vector<std::string>{"Failed to decode structure from MessagePack",
                                        "invalid length 0, expected struct MpkVcfHeader with 3 elements"}));
}

TEST(MessagePackReader, RefusesStreamsWithoutAHeaderEntry) {
    TempDir dir;
    struct Case {
        std::string name;
        std::vector<std::string> chain;
    };
    // An empty file and a frame with no content both count as having no entries.
    write_file(dir.file("empty"), Bytes{});
    write_frame(dir.file("empty-frame"), Bytes{});
    // A stream whose first entry is a record is refused with its own message.
    write_frame(dir.file("record-first"), enc(MpkEntry(golden())));
    write_file(dir.file("plain.vcf"), record_test::text_bytes("##fileformat=VCFv4.2\n"));
    // The first five bytes of a valid frame give the truncated chain below.
    const Bytes frame = read_bytes(dir.file("record-first"));
    write_file(dir.file("cut-header"), std::span(frame).first(5));
    // For a text file LZ4 refuses the frame type, and the same cause appears inside the marker
    // read and again on its own.
    const std::vector<std::string> not_a_frame = {"Failed to read header from Message Pack file",
                                                  "Failed to decode structure from MessagePack",
                                                  "IO error while reading marker: LZ4 frame decompression failed: "
                                                  "ERROR_frameType_unknown",
                                                  "LZ4 frame decompression failed: ERROR_frameType_unknown"};
    const std::vector<std::string> truncated = {
        "Failed to read header from Message Pack file", "Failed to decode structure from MessagePack",
        "IO error while reading marker: LZ4 frame is truncated: the data ends before the frame's end mark",
        "LZ4 frame is truncated: the data ends before the frame's end mark"};
    // Every chain is compared whole; "missing" is never written, so its open fails with the
    // operating system's error.
    for (const Case& c :
         {Case{"empty", {"No entries found in Message Pack file"}},
          Case{"empty-frame", {"No entries found in Message Pack file"}},
          Case{"record-first", {"Expected header entry but found something else"}}, Case{"plain.vcf", not_a_frame},
          Case{"cut-header", truncated},
          Case{"missing",
               {"Failed to open " + dir.file("missing").string(), "No such file or directory (os error 2)"}}}) {
        auto read = read_path(dir.file(c.name));
        ASSERT_FALSE(read.ok()) << c.name;
        EXPECT_EQ(read.error().chain(), c.chain) << c.name;
    }
}

// A stream of several blocks, its entries in order; its directory goes when the object does.
struct WrittenStream {
    // The fixed seed 17 gives the same 4000 records on every run; they are kept in records so
    // readers can compare entry by entry.
    WrittenStream() {
        std::mt19937_64 rng(17);
        auto writer = record_stream::MessagePackWriter::create(path.string()).value();
        // The VCF header goes in as metadata, so it is read as the stream's header and the drained
        // entries line up with records index for index.
        EXPECT_TRUE(writer.add_metadata(sample_vcf_header()).ok());
        for (int i = 0; i < 4000; ++i) {
            records.push_back(random_record(rng));
            EXPECT_TRUE(writer.add(records.back()).ok());
        }
        EXPECT_TRUE(writer.finish().ok());
    }

    TempDir dir;
    // dir is declared before path, so it is built first and dir.file() can run in path's
    // initializer; the constructor body runs after both.
    std::filesystem::path path = dir.file("large.mpk.lz4");
    std::vector<metrics::PileupMetrics> records;
};

// Written once for the tests that read it, and removed when the test process ends.
const WrittenStream& large_stream() {
    // A function-local static is written on the first call only and destroyed when the process
    // exits, which removes its directory.
    static const WrittenStream stream;
    return stream;
}

TEST(MessagePackReader, ReportsAStreamCutAnywhereAfterTheEntriesBeforeTheCut) {
    const WrittenStream& full = large_stream();
    const Bytes file = read_bytes(full.path);
    TempDir dir;
    // Inside the first block, inside later blocks, in the end mark and in the content checksum.
    for (const std::size_t keep : {std::size_t{40}, file.size() / 3, file.size() / 2, file.size() * 9 / 10,
                                   file.size() - 8, file.size() - 6, file.size() - 1}) {
        // The same file is rewritten for each cut.
        const auto path = dir.file("cut");
        write_file(path, std::span(file).first(keep));
        auto read = read_path(path);
        // Some cuts fail already at opening; their chain must still end in the truncation message.
        if (!read.ok()) {
            EXPECT_EQ(read.error().chain().back(), "LZ4 frame is truncated: the data ends before the frame's end mark")
                << keep;
            continue;
        }
        const Drained drained = drain(*read);
        // A cut in the end mark or the content checksum keeps every entry; the frame's end is still missing.
        if (keep < file.size() - 8) {
            // A cut before the end mark loses at least one record.
            EXPECT_LT(drained.entries.size(), full.records.size()) << keep;
        }
        // Whatever is read must match the written records from the start, in order.
        for (std::size_t i = 0; i < drained.entries.size(); ++i) {
            ASSERT_TRUE(drained.entries[i] == MpkEntry(full.records[i])) << keep << " " << i;
        }
        // Every cut ends the entries with the truncation error rather than a clean end.
        EXPECT_EQ(drained.error.back(), "LZ4 frame is truncated: the data ends before the frame's end mark") << keep;
    }
}

TEST(MessagePackReader, ReportsDamagedChecksumsAndBytesAfterTheLastFrame) {
    const WrittenStream& full = large_stream();
    const Bytes file = read_bytes(full.path);
    TempDir dir;

    Bytes content_checksum = file;
    // Flipping the lowest bit of the last byte damages the content checksum and nothing else.
    content_checksum.back() ^= 0x01;
    write_file(dir.file("content"), content_checksum);
    auto read = read_path(dir.file("content"));
    ASSERT_TRUE(read.ok());
    Drained drained = drain(*read);
    // The frame library refuses the checksum together with the last piece of content it decompressed.
    EXPECT_GT(drained.entries.size(), full.records.size() - 100);
    // Entries read before the checksum is refused are the written records in order.
    for (std::size_t i = 0; i < drained.entries.size(); ++i) {
        ASSERT_TRUE(drained.entries[i] == MpkEntry(full.records[i])) << i;
    }
    ASSERT_FALSE(drained.error.empty());
    EXPECT_EQ(drained.error.back(), "LZ4 frame decompression failed: ERROR_contentChecksum_invalid");

    Bytes block_checksum = file;
    // A flipped bit in the middle of the file lands inside a block; only the prefix of the
    // resulting message is checked.
    block_checksum[file.size() / 2] ^= 0x01;
    write_file(dir.file("block"), block_checksum);
    read = read_path(dir.file("block"));
    ASSERT_TRUE(read.ok());
    drained = drain(*read);
    EXPECT_LT(drained.entries.size(), full.records.size());
    ASSERT_FALSE(drained.error.empty());
    // rfind starting at 0 can only match at position 0, so this checks that the message starts
    // with the prefix.
    EXPECT_EQ(drained.error.back().rfind("LZ4 frame decompression failed: ", 0), 0u) << drained.error.back();

    Bytes trailing = file;
    // Four bytes that are not an LZ4 frame, after a complete stream.
    trailing.insert(trailing.end(), {0xde, 0xad, 0xbe, 0xef});
    write_file(dir.file("trailing"), trailing);
    read = read_path(dir.file("trailing"));
    ASSERT_TRUE(read.ok());
    drained = drain(*read);
    // Every record is read before the extra bytes are reached.
    EXPECT_EQ(drained.entries.size(), full.records.size());
    // The offset in the message is the original file size, the first byte after the last frame;
    // e.g. a 50,000-byte stream reports "from byte 50000 on".
    const std::string message = "Bytes after the last LZ4 frame of \"" + dir.file("trailing").string() +
                                "\" are not a frame (from byte " + std::to_string(file.size()) + " on)";
    EXPECT_EQ(drained.error, (std::vector<std::string>{"Failed to decode structure from MessagePack",
                                                       "IO error while reading marker: " + message, message}));
}

// Streams joined with `cat`: the entries of each in turn, the header entries of the later ones among them.
TEST(MessagePackReader, ReadsJoinedStreamsAsTheEntriesOfEachInTurn) {
    const WrittenStream& large = large_stream();
    TempDir dir;
    const auto small = dir.file("small.mpk.lz4");
    {
        // A second stream with no VCF header and a single record.
        auto writer = record_stream::MessagePackWriter::create(small.string()).value();
        ASSERT_TRUE(writer.add(golden()).ok());
        ASSERT_TRUE(writer.finish().ok());
    }
    const auto joined = dir.file("joined.mpk.lz4");
    // The order is small, large, small, so a later stream's header entries appear both in the
    // middle and at the end.
    write_file(joined, concat({read_bytes(small), read_bytes(large.path), read_bytes(small)}));
    auto read = read_path(joined);
    ASSERT_TRUE(read.ok()) << read.error().one_line();
    // The first stream's second entry is a record, so the joined stream has no VCF header.
    EXPECT_FALSE(read->vcf_header.has_value());
    const Drained drained = drain(*read);
    EXPECT_TRUE(drained.error.empty()) << drained.error.back();
    // Only the first small stream's Header entry is taken as the stream's header; the large
    // stream's Header and VcfHeader come back as entries ahead of its 4000 records.
    std::vector<MpkEntry> expected = {MpkEntry(golden()), MpkEntry(MpkHeader{"2.1.1"}), MpkEntry(sample_vcf_header())};
    for (const metrics::PileupMetrics& record : large.records) expected.emplace_back(record);
    // The final small stream adds its Header entry and its one record.
    expected.insert(expected.end(), {MpkEntry(MpkHeader{"2.1.1"}), MpkEntry(golden())});
    ASSERT_EQ(drained.entries.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) ASSERT_TRUE(drained.entries[i] == expected[i]) << i;
}

}  // namespace
}  // namespace meltova::stream_test
