/*
 * Tests how the reader cuts the reference into overlapping chunks. A fixture writes a FASTA and a
 * BAM that has a header but no reads. It builds readers from a ReaderParams with an optional
 * parsed region and collects every ChunkRegion that segments() yields. Other tests check region
 * parsing against htslib's sam_parse_region on odd sequence names, call SegmentChunks::create
 * directly on edge cases, convert 0-based regions to 1-based ones, and capture the warnings that
 * SegmentationParams::sanitize logs. Every chunk check goes through expect_chunks, which compares
 * contig, bounds, overlap widths and last_position.
 */
#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "hts_fixture.hpp"
#include "sequence/readers.hpp"
#include "sequence/segment_chunks.hpp"
#include "sequence/segmentation_params.hpp"
#include "support/log_capture.hpp"

namespace meltova::sequence {
namespace {

using testing::TempDir;

// Every chunk as (start, end, overlap_start, overlap_end), with the core for reading.
struct Expected {
    // 0-based start of the chunk, overlap included; the typed region `chr1:1000-2000` gives 999.
    std::uint64_t start;
    // Exclusive end of the chunk, overlap included, so the 1-based `chr1:1000-2000` ends at 2000.
    std::uint64_t end;
    // Width of the leading part shared with the previous chunk; the core starts at start +
    // overlap_start, e.g. 99800 + 200 = 100000.
    std::uint64_t overlap_start;
    // Width of the trailing part shared with the next chunk; the core ends at end - overlap_end,
    // e.g. 100200 - 200 = 100000.
    std::uint64_t overlap_end;
};

// `last` is one value checked on every chunk; in these tests it is the contig length (250000 for
// chr1), even when a typed region covers only part of the contig.
void expect_chunks(const std::vector<ChunkRegion>& chunks, const std::vector<Expected>& expected,
                   std::string_view contig, std::uint64_t last) {
    // Sizes are asserted first so the loop never indexes past either vector; a failed ASSERT
    // leaves only this helper, and the calling test goes on.
    ASSERT_EQ(chunks.size(), expected.size());
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        // Tags every failure below with the chunk index, since the same helper checks many chunks.
        SCOPED_TRACE(i);
        EXPECT_EQ(chunks[i].region.contig, contig);
        EXPECT_EQ(chunks[i].region.start, expected[i].start);
        EXPECT_EQ(chunks[i].region.end, expected[i].end);
        EXPECT_EQ(chunks[i].overlap_start, expected[i].overlap_start);
        EXPECT_EQ(chunks[i].overlap_end, expected[i].overlap_end);
        EXPECT_EQ(chunks[i].last_position, last);
    }
}

// Readers over a BAM whose header names chr1 (250000 bases) and chr2 (1 base), without reads.
class Listing : public ::testing::Test {
  protected:
    // Runs before each test, so every test gets fresh files in its own TempDir.
    void SetUp() override {
        const std::string fasta =
            testing::write_fasta(dir_, "ref.fa", {{"chr1", std::string(250000, 'A')}, {"chr2", "C"}});
        const std::string bam = testing::write_alignments(
            dir_, "reads", testing::sam_header({{"chr1", 250000}, {"chr2", 1}}), {}, testing::Format::Bam, fasta);
        // The third field is the region; nullopt means every sequence of the header is listed.
        params_ = ReaderParams{bam, fasta, std::nullopt};
    }

    // The chunks of `region`, typed as on the command line.
    Result<std::vector<ChunkRegion>> list(std::optional<std::string> region, std::uint64_t max_length = 100000,
                                          std::uint64_t overlap = 200) {
        // A copy, so a region set by one call never leaks into the next.
        ReaderParams params = params_;
        // parse returns a variant; std::get takes its RegionText alternative and would throw
        // std::bad_variant_access on any other. The option label reappears later in error text, as
        // the `HLA-A*01:01:01` case below shows.
        if (region) params.region = std::get<types::RegionText>(types::RegionText::parse(*region, "--region <REGION>"));
        // A failure from readers() or from segments() ends up as the failed Result that the
        // refusal tests read through chain().
        MELTOVA_TRY_ASSIGN(Readers readers, params.readers());
        MELTOVA_TRY_ASSIGN(SegmentChunks chunks, readers.segments(max_length, overlap));
        // Gathers every chunk of every listed region into one vector.
        return chunks.collect();
    }

    // Owns the directory that holds the FASTA and BAM for the life of the test.
    TempDir dir_;
    ReaderParams params_;
};

TEST_F(Listing, CutsEveryHeaderSequenceIntoOverlappingChunksFromItsFirstBase) {
    // With max length 100000 and overlap 200, chr1's 250000 bases get cores [0,100000),
    // [100000,200000) and [200000,250000). Each core grows by 200 towards every neighbour it has,
    // which gives [0,100200), [99800,200200) and [199800,250000).
    auto chunks = list(std::nullopt);
    ASSERT_TRUE(chunks.ok()) << chunks.error().one_line();
    // Three chunks of chr1 and then the single chunk of the one-base chr2, in header order.
    ASSERT_EQ(chunks->size(), 4u);
    expect_chunks({chunks->begin(), chunks->begin() + 3},
                  {{0, 100200, 0, 200}, {99800, 200200, 200, 200}, {199800, 250000, 200, 0}}, "chr1", 250000);
    // A one-base sequence still yields one chunk, with no overlap on either side.
    expect_chunks({chunks->back()}, {{0, 1, 0, 0}}, "chr2", 1);
}

// Typed regions are 1-based and closed, and the chunks are 0-based and half-open: `chr1:100-100`
// becomes [99,100). A region without an end runs to the end of the contig, so `chr1:1` lists the
// same chunks as `chr1`.
TEST_F(Listing, CoversTheTypedRegionFromItsFirstToItsLastBase) {
    struct Case {
        std::string region;
        std::vector<Expected> chunks;
    };
    const std::vector<Case> cases = {
        {"chr1:1000-2000", {{999, 2000, 0, 0}}},
        {"chr1:100-100", {{99, 100, 0, 0}}},
        {"chr1:250000", {{249999, 250000, 0, 0}}},
        {"chr1:1", {{0, 100200, 0, 200}, {99800, 200200, 200, 200}, {199800, 250000, 200, 0}}},
        {"chr1", {{0, 100200, 0, 200}, {99800, 200200, 200, 200}, {199800, 250000, 200, 0}}},
        {"chr2", {{0, 1, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.region);
        auto chunks = list(c.region);
        ASSERT_TRUE(chunks.ok()) << chunks.error().one_line();
        // Every chr1 case shares the contig name and the last_position 250000; the only other
        // case, chr2, has 1.
        const bool first = c.region.starts_with("chr1");
        expect_chunks(*chunks, c.chunks, first ? "chr1" : "chr2", first ? 250000 : 1);
    }
}

TEST_F(Listing, RefusesRegionsOutsideTheHeaderWithTheirReasons) {
    struct Case {
        std::string region;
        std::vector<std::string> chain;
        std::string note;
    };
    // Start past the end, end past the end, and an unknown contig; only the last one carries an
    // extra note section.
    const std::vector<Case> cases = {
        {"chr1:250001",
         {"Failed to get selected region from BAM file",
          "Specified start position 250001 past the end of chromosome chr1"},
         ""},
        {"chr1:5-250001",
         {"Failed to get selected region from BAM file",
          "Specified end position 250001 past the end of chromosome chr1"},
         ""},
        {"chrX:5-10",
         {"Failed to get selected region from BAM file", "Failed to fetch target ID for chromosome chrX from header"},
         "This usually means the specified chromosome chrX is not in the input BAM file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.region);
        auto chunks = list(c.region);
        ASSERT_FALSE(chunks.ok());
        EXPECT_EQ(chunks.error().chain(), c.chain);
        // An empty note skips the section check for the two range errors.
        if (!c.note.empty()) {
            ASSERT_EQ(chunks.error().sections().size(), 1u);
            EXPECT_EQ(chunks.error().sections()[0].text, c.note);
        }
    }
}

// A region names a sequence as htslib's region parser names it against the same header, whatever the name holds; the
// range after a name must be a valid one where htslib reads more (`chr1:0` as the whole of chr1), and only a valid one
// makes a whole name ambiguous, where htslib refuses every whole name whose part before the last colon is a name.
TEST(ListingOddNames, TakesAWholeSequenceNameBeforeANameAndARangeAsHtslibDoes) {
    TempDir dir;
    // These names hold colons, hyphens, digits and asterisks, so a name can also read as a shorter
    // name plus a range; both `chr1` and `chr1:100-200` exist to make one text ambiguous.
    const std::vector<std::pair<std::string, std::uint64_t>> sequences = {
        {"chr1", 1000}, {"chr1:100-200", 300},  {"HLA-A*01:01:01:01", 60}, {"chr2:5", 50},
        {"chr1:0", 40}, {"HLA-B*07:02:01", 70}, {"HLA-B*07:02:01:01", 80}};
    std::vector<testing::Contig> contigs;
    for (const auto& [name, length] : sequences) contigs.push_back({name, std::string(length, 'A')});
    const std::string fasta = testing::write_fasta(dir, "ref.fa", contigs);
    const std::string bam =
        testing::write_alignments(dir, "reads", testing::sam_header(sequences), {}, testing::Format::Bam, fasta);
    // The header is read a second time straight through htslib, so that its own parse of each text
    // can be compared.
    const hts::HtsFilePtr file(sam_open(bam.c_str(), "r"));
    ASSERT_TRUE(file);
    const hts::SamHdrPtr header(sam_hdr_read(file.get()));
    ASSERT_TRUE(header);

    struct Case {
        std::string text;
        std::string contig;  // empty: refused with `chain`
        std::uint64_t start = 0;
        std::uint64_t end = 0;
        std::vector<std::string> chain{};
        bool htslib_ambiguous = false;  // htslib refuses it as ambiguous
    };
    // Braces quote a whole name. `chr1:150` names no sequence, so it becomes chr1 from base 150 to
    // the end, [149,1000). `chr2:5:7` is the sequence `chr2:5` from base 7, [6,50).
    const std::vector<Case> cases = {
        {"HLA-A*01:01:01:01", "HLA-A*01:01:01:01", 0, 60},
        {"{HLA-A*01:01:01:01}", "HLA-A*01:01:01:01", 0, 60},
        {"{HLA-A*01:01:01:01}:10-20", "HLA-A*01:01:01:01", 9, 20},
        {"HLA-A*01:01:01:01:10-20", "HLA-A*01:01:01:01", 9, 20},
        {"{chr1:100-200}", "chr1:100-200", 0, 300},
        {"{chr1}:100-200", "chr1", 99, 200},
        {"chr1:150", "chr1", 149, 1000},
        {"chr2:5", "chr2:5", 0, 50},
        {"chr2:5:7", "chr2:5", 6, 50},
        // A tail that is no valid range after a name leaves the whole name.
        {"chr1:0", "chr1:0", 0, 40, {}, true},
        {"HLA-B*07:02:01:01", "HLA-B*07:02:01:01", 0, 80, {}, true},
        {"chr1:5-500", "chr1", 4, 500},
        {"chr1:100-200",
         "",
         0,
         0,
         {"Failed to get selected region from BAM file",
          "Region `chr1:100-200` is ambiguous: it is the name of a sequence, and `chr1` is a sequence too"}},
        {"HLA-A*01:01:7",
         "",
         0,
         0,
         {"Failed to get selected region from BAM file",
          "Failed to fetch target ID for chromosome HLA-A*01:01 from header"}},
        {"HLA-A*01:01:01",
         "",
         0,
         0,
         {"Failed to get selected region from BAM file",
          "invalid value 'HLA-A*01:01:01' for '--region <REGION>': Invalid region string:\nHLA-A*01:01:01\n           "
          "^\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Each case parses its text the way the command line would, under the same option label.
        ReaderParams params{bam, fasta,
                            std::get<types::RegionText>(types::RegionText::parse(c.text, "--region <REGION>"))};
        // Making the readers succeeds in every case, refused ones included; the refusal shows up
        // only when segments are listed.
        auto readers = params.readers();
        ASSERT_TRUE(readers.ok()) << readers.error().one_line();
        // The lambda gives MELTOVA_TRY_ASSIGN a function that returns a Result, which the void
        // test body is not.
        const auto listed = [&]() -> Result<std::vector<ChunkRegion>> {
            // With no overlap and a max length of 100000, each case (at most 1000 bases) fits in
            // one chunk, as the size check below requires.
            MELTOVA_TRY_ASSIGN(SegmentChunks all, readers->segments(100000, 0));
            return all.collect();
        };
        auto chunks = listed();
        int tid = -1;
        hts_pos_t beg = 0;
        hts_pos_t end = 0;
        // On success htslib returns a pointer past the parsed text and fills tid with the 0-based
        // [beg, end); on failure it returns NULL. Flags 0 asks for the default parse.
        const char* parsed = sam_parse_region(header.get(), c.text.c_str(), &tid, &beg, &end, 0);
        // Refused cases must be refused by both parsers.
        if (c.contig.empty()) {
            ASSERT_FALSE(chunks.ok());
            EXPECT_EQ(chunks.error().chain(), c.chain);
            EXPECT_EQ(parsed, nullptr);
            continue;
        }
        ASSERT_TRUE(chunks.ok()) << chunks.error().one_line();
        ASSERT_EQ(chunks->size(), 1u);
        EXPECT_EQ(chunks->front().region, (Region{ShortString(c.contig), c.start, c.end}));
        // These texts resolve here to the whole name, while htslib refuses them as ambiguous.
        if (c.htslib_ambiguous) {
            EXPECT_EQ(parsed, nullptr);
            continue;
        }
        ASSERT_NE(parsed, nullptr);
        EXPECT_EQ(sam_hdr_tid2name(header.get(), tid), c.contig);
        // htslib's beg is already 0-based, so it equals the chunk start without any shift.
        EXPECT_EQ(static_cast<std::uint64_t>(beg), c.start);
        // htslib's end of a region without one lies past the sequence.
        EXPECT_EQ(std::min(end, sam_hdr_tid2len(header.get(), tid)), static_cast<hts_pos_t>(c.end));
    }
}

TEST(ListingWithoutNamedSequences, FailsWithNoRegionsFound) {
    TempDir dir;
    const std::string fasta = testing::write_fasta(dir, "ref.fa", {{"chr1", "ACGT"}});
    // The header has only an @HD line and no @SQ lines, so no sequence is named; the CSI index is
    // passed explicitly.
    const std::string bam = testing::write_alignments(dir, "empty", "@HD\tVN:1.6\tSO:coordinate\n", {},
                                                      testing::Format::Bam, fasta, testing::Index::Csi);
    auto readers = ReaderParams{bam, fasta, std::nullopt}.readers();
    ASSERT_TRUE(readers.ok()) << readers.error().one_line();
    // Opening works without sequences; listing segments is the step that fails.
    auto chunks = readers->segments(100000, 200);
    ASSERT_FALSE(chunks.ok());
    EXPECT_EQ(chunks.error().message(), "No regions found");
}

TEST(SegmentChunks, GiveRegionsEqualToTheirCoresWithoutOverlap) {
    // Each input is (contig, start, end, last_position). With length 10, chr1 [0,25) splits into
    // [0,10), [10,20) and [20,25), and chr2 [10,20) fits in one chunk whose last_position 30 is
    // taken from the input.
    auto chunks = SegmentChunks::create({{"chr1", 0, 25, 25}, {"chr2", 10, 20, 30}}, 10, 0);
    ASSERT_TRUE(chunks.ok());
    const std::vector<ChunkRegion> all = chunks->collect();
    ASSERT_EQ(all.size(), 4u);
    expect_chunks({all.begin(), all.begin() + 3}, {{0, 10, 0, 0}, {10, 20, 0, 0}, {20, 25, 0, 0}}, "chr1", 25);
    expect_chunks({all.back()}, {{10, 20, 0, 0}}, "chr2", 30);
}

TEST(SegmentChunks, EndForHugeLengthsAndOverlapsAndRefuseALengthOfZero) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    // Length and overlap at the type's maximum must still end. Each region fits in one chunk, and
    // with no neighbouring chunk the overlaps stay 0.
    auto huge = SegmentChunks::create({{"chr1", 5, 100, 100}, {"chr2", 0, 7, 7}}, kMax, kMax);
    ASSERT_TRUE(huge.ok());
    const std::vector<ChunkRegion> all = huge->collect();
    ASSERT_EQ(all.size(), 2u);
    expect_chunks({all[0]}, {{5, 100, 0, 0}}, "chr1", 100);
    expect_chunks({all[1]}, {{0, 7, 0, 0}}, "chr2", 7);

    // A max length of 0 is refused at creation, before any chunk is made; the overlap does not
    // matter.
    auto zero = SegmentChunks::create({{"chr1", 0, 100, 100}}, 0, 200);
    ASSERT_FALSE(zero.ok());
    EXPECT_EQ(zero.error().message(), "Segment max length must be at least 1");
}

TEST(SegmentChunks, SkipEmptyRegionsAndCoverEveryPositionOfTheOthersOnce) {
    // `a` [0,0) and `b` [3,3) are empty and yield no chunk. Only `c` [1,18), with length 4 and
    // overlap 3, gives several chunks.
    auto chunks = SegmentChunks::create({{"a", 0, 0, 0}, {"b", 3, 3, 9}, {"c", 1, 18, 18}}, 4, 3);
    ASSERT_TRUE(chunks.ok());
    // Tracks where the next core must start; it begins at c's start 1.
    std::uint64_t next_core = 1;
    for (const ChunkRegion& chunk : chunks->collect()) {
        EXPECT_EQ(chunk.region.contig, "c");
        // Each core starts where the previous one ended, so no position is left out or covered
        // twice.
        EXPECT_EQ(chunk.region.start + chunk.overlap_start, next_core);
        // Overlaps are clipped to the region, never reaching before 1 or past 18.
        EXPECT_GE(chunk.region.start, 1u);
        EXPECT_LE(chunk.region.end, 18u);
        next_core = chunk.region.end - chunk.overlap_end;
    }
    // The last core ends at the region end 18, so the cores tile [1,18) exactly.
    EXPECT_EQ(next_core, 18u);
}

TEST(Regions, ConvertToOneBasedClosedIntervals) {
    // [0,10) becomes the closed 1..10, which to_string prints as `chr:1-10`.
    auto converted = to_one_based(Region{"chr", 0, 10});
    ASSERT_TRUE(converted.ok());
    EXPECT_EQ(*converted, (OneBasedRegion{"chr", 1, 10}));
    EXPECT_EQ(to_string(Region{"chr", 0, 10}), "chr:1-10");

    // Adding 1 to the largest start cannot be represented, so the conversion fails instead of
    // wrapping.
    auto start = to_one_based(Region{"chr", std::numeric_limits<std::uint64_t>::max(), 10});
    ASSERT_FALSE(start.ok());
    EXPECT_EQ(start.error().message(), "start position overflowed when converting to 1-based");
    // An end of 0 is refused too.
    auto end = to_one_based(Region{"chr", 0, 0});
    ASSERT_FALSE(end.ok());
    EXPECT_EQ(end.error().message(), "end position is too large for the 1-based region type");
}

// Sanitising warnings, as they appear in the log.
std::string sanitized(SegmentationParams& params) {
    // sanitize may change `params` in place; only warn-level log text written during the call is
    // returned.
    return test_support::captured_log("warn", [&] { params.sanitize(); });
}

std::size_t count_lines(const std::string& text) {
    // Each warning is one log line, so the count of newlines is the count of warnings.
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST(Sanitize, ReplacesZerosByTheDefaultsWithOneWarningEach) {
    // Both zeros are invalid and are replaced by the defaults 100000 and 200.
    SegmentationParams params{0, 0};
    const std::string log = sanitized(params);
    EXPECT_EQ(params, (SegmentationParams{100000, 200}));
    EXPECT_EQ(count_lines(log), 2u) << log;
    EXPECT_NE(log.find("Segment max length is 0. This is invalid. Overwriting to default value. default=100000"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Segment overlap is 0. This is invalid. Overwriting to default value. default=200"),
              std::string::npos)
        << log;
}

TEST(Sanitize, WarnsAboutExtremeValuesWithoutChangingThem) {
    struct Case {
        SegmentationParams params;
        std::vector<std::string> warnings;
    };
    // The boundary cases show the rule: overlap 200 with length 400 (exactly half) still warns,
    // while with 401 it does not. At the maximum of both, the two high-value warnings and the
    // more-than-half warning all appear.
    const std::vector<Case> cases = {
        {{300, 200},
         {"Segment max length is set to a very low value (<1000). This may cause performance degradation. "
          "max_length=300",
          "Segment overlap is more than half of segment max length. This may lead to inefficient processing. "
          "overlap=200 max_length=300"}},
        {{400, 200}, {"very low value", "more than half of segment max length"}},
        {{401, 200}, {"very low value"}},
        {{2000000, 1001},
         {"Segment max length is set to a very high value (>1000000). This may cause high memory usage. "
          "max_length=2000000",
          "Segment overlap is set to a very high value (>1000). This may cause excessive redundant processing. "
          "overlap=1001"}},
        {{100000, 200}, {}},
        {{std::numeric_limits<std::uint64_t>::max(), std::numeric_limits<std::uint64_t>::max()},
         {"very high value", "very high value", "more than half"}},
    };
    for (const Case& c : cases) {
        // Labels failures with the parameters of the case.
        SCOPED_TRACE(c.params.debug_string());
        SegmentationParams params = c.params;
        const std::string log = sanitized(params);
        // These values are only warned about; sanitize leaves them unchanged.
        EXPECT_EQ(params, c.params);
        // The line count must equal the number of expected warnings, so an unexpected extra
        // warning also fails.
        EXPECT_EQ(count_lines(log), c.warnings.size()) << log;
        for (const std::string& warning : c.warnings) EXPECT_NE(log.find(warning), std::string::npos) << log;
    }
}

}  // namespace
}  // namespace meltova::sequence
