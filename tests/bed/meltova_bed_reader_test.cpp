/*
 * Tests MeltovaBedReader, which reads tabix-indexed, bgzip-compressed calls BED files, together
 * with parsing of SimpleMeltovaBedRecord lines. Each test builds a calls file through write_calls,
 * which uses the BedGz writer and leaves a .tbi beside the file. Tests then open a reader on it
 * and check query, query_into, first_start_from or reopen. Results are compared with the tabix
 * command line, with each other, or with hand-built records, and warnings are captured from the
 * log. Open failures are checked through the error's message, root cause and sections. A
 * parameterized suite covers the column rules of the line parser.
 */
#include "bed/reader/meltova_bed_reader.hpp"

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "bed/writer/bed_writer.hpp"
#include "bed_test_support.hpp"

namespace meltova::bed {
namespace {

using bed_test::CallsTextRow;
using bed_test::captured_log;
using bed_test::lines_of;
using bed_test::occurrences;
using bed_test::run_command;
using bed_test::TempDir;
using types::Base;
using Record = SimpleMeltovaBedRecord;

// Builds a 15-column calls line that is valid unless the arguments make it bad. For example,
// row("chr1", 5, "0.50") gives "chr1\t5\t6\t.\t0.50\t+\t1\t2\t0\t0\t3\tC/C\t0\t0\tREF", so end is
// always start + 1. no_snp fills the ninth column.
std::string row(const std::string& chr, int start, const std::string& beta, const std::string& no_snp = "0",
                const std::string& genotype = "C/C", const std::string& cpg = "REF") {
    return chr + "\t" + std::to_string(start) + "\t" + std::to_string(start + 1) + "\t.\t" + beta + "\t+\t1\t2\t" +
           no_snp + "\t0\t3\t" + genotype + "\t0\t0\t" + cpg;
}

// Writes the lines as given, without parsing, so malformed lines reach the file too. Rows must be
// sorted by contig and start for the index to be built correctly.
void write_calls(const std::string& path, const std::vector<std::string>& rows) {
    auto writer = BedWriter<CallsTextRow>::open(path, BedFormat::BedGz);
    ASSERT_TRUE(writer.ok());
    for (const std::string& text : rows) ASSERT_TRUE(writer->write_record({text}).ok());
    ASSERT_TRUE(std::move(*writer).close().ok());
}

// Uses tabix's own answer for each region as the expected rows. Each region must hold rows, so no
// comparison passes empty.
TEST(MeltovaBedReaderQuery, ReturnsExactlyTheRowsTabixReturns) {
    TempDir dir;
    const std::string path = dir.file("calls.bed.gz");
    std::vector<std::string> rows;
    // One row every 37 bases, from 0 to 49987. The region 49000-60000 therefore runs past the last
    // row.
    for (int start = 0; start < 50000; start += 37) rows.push_back(row("chr1", start, "0.75"));
    rows.push_back(row("chr2", 1500, "0.25"));
    write_calls(path, rows);

    auto reader = MeltovaBedReader::open(path);
    ASSERT_TRUE(reader.ok());
    for (const auto& [contig, first, last] : std::vector<std::tuple<std::string, int, int>>{
             {"chr1", 1001, 2000}, {"chr1", 1, 37}, {"chr1", 49000, 60000}, {"chr2", 1501, 1501}}) {
        const std::string region = contig + ":" + std::to_string(first) + "-" + std::to_string(last);
        std::vector<Record> expected;
        for (const std::string& line : lines_of(run_command("tabix " + path + " " + region).output)) {
            auto parsed = Record::parse(line);
            ASSERT_TRUE(parsed.ok()) << line;
            expected.push_back(*parsed);
        }
        ASSERT_FALSE(expected.empty()) << region;
        auto got = reader->query(contig, first, last);
        ASSERT_TRUE(got.ok()) << region;
        EXPECT_EQ(*got, expected) << region;
    }
}

// query_into must leave the vector holding exactly what query returns. The chr7 region has no
// rows, so the rows left from the earlier queries must be cleared.
TEST(MeltovaBedReaderQuery, IntoAVectorReplacesWhatItHeld) {
    TempDir dir;
    const std::string path = dir.file("calls.bed.gz");
    std::vector<std::string> rows;
    for (int start = 0; start < 5000; start += 7) rows.push_back(row("chr1", start, "0.75"));
    write_calls(path, rows);
    auto reader = MeltovaBedReader::open(path);
    ASSERT_TRUE(reader.ok());
    std::vector<Record> reused;
    for (const auto& [contig, first, last] : std::vector<std::tuple<std::string, int, int>>{
             {"chr1", 1, 4000}, {"chr1", 100, 200}, {"chr7", 1, 100}, {"chr1", 4500, 5000}}) {
        ASSERT_TRUE(reader->query_into(contig, first, last, reused).ok());
        auto fresh = reader->query(contig, first, last);
        ASSERT_TRUE(fresh.ok());
        EXPECT_EQ(reused, *fresh) << contig << ":" << first << "-" << last;
    }
}

// Five of the six lines are bad or special. The beta "." line, the five-column line and the "CT"
// genotype line each fail to parse and give one warning. The three good lines are still returned.
// The row starting at 1000 ends at 1001, so it overlaps a query from 1001.
TEST(MeltovaBedReaderQuery, SkipsEachBadRowWithOneWarningAndKeepsTheOthers) {
    TempDir dir;
    const std::string path = dir.file("calls.bed.gz");
    write_calls(path, {row("chr1", 1000, "0.51"), row("chr1", 1001, "."), "chr1\t1002\t1003\t.\t0.5",
                       row("chr1", 1003, "0.5", "0", "CT"), row("chr1", 1004, "0.00", "3", "C/T"),
                       row("chr1", 1005, "0.9", "0", "c/t", "NEW")});
    auto reader = MeltovaBedReader::open(path);
    ASSERT_TRUE(reader.ok());
    Result<std::vector<Record>> got = std::vector<Record>{};
    const std::string log = captured_log("warn", [&] { got = reader->query("chr1", 1001, 2000); });
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(occurrences(log, "Failed to read record"), 3U) << log;
    EXPECT_EQ(occurrences(log, "error=Failed to parse meltova BED record"), 3U) << log;
    // Beta 0.51 gives a methylated reference CpG. Beta 0.00 with a no-SNP count of 3 gives a
    // ZeroBetaCall from C to T. Lowercase c/t with NEW gives a methylated de novo CpG on C.
    const std::vector<Record> expected = {
        {"chr1", 1000, ReferenceCpGCall{Base::C, true}},
        {"chr1", 1004, ZeroBetaCall{Base::C, Base::T}},
        {"chr1", 1005, DenovoCpGCall{Base::C, true}},
    };
    EXPECT_EQ(*got, expected);
}

// An absent contig, a range whose first position is after its last, and a range after the only row
// must each give an empty result and log no warning.
TEST(MeltovaBedReaderQuery, GivesNothingForAContigWithoutRowsOrAnEmptyInterval) {
    TempDir dir;
    const std::string path = dir.file("calls.bed.gz");
    write_calls(path, {row("chr1", 10, "0.5")});
    auto reader = MeltovaBedReader::open(path);
    ASSERT_TRUE(reader.ok());
    const std::string log = captured_log("warn", [&] {
        for (const auto& [contig, first, last] :
             std::vector<std::tuple<std::string, int, int>>{{"chr7", 1, 100}, {"chr1", 50, 10}, {"chr1", 12, 100}}) {
            auto got = reader->query(contig, first, last);
            ASSERT_TRUE(got.ok());
            EXPECT_TRUE(got->empty()) << contig << ":" << first;
        }
    });
    EXPECT_EQ(log, "");
}

// first_start_from gives the start of the first row on the contig whose start is at or after the
// position. A row that only spans the position does not count.
TEST(MeltovaBedReaderFirstStart, FindsTheFirstRowThatStartsAtOrAfterAPosition) {
    TempDir dir;
    const std::string path = dir.file("calls.bed.gz");
    std::vector<std::string> rows;
    for (int start = 0; start < 200000; start += 7) rows.push_back(row("chr1", start, "0.75"));
    // A row starting before 200000 and ending past it.
    rows.push_back("chr1\t199999\t250000\t.\t0.75\t+\t1\t2\t0\t0\t3\tC/C\t0\t0\tREF");
    rows.push_back(row("chr2", 10, "0.5"));
    // Rows far apart, and a contig whose first row is windows past the position asked for.
    rows.push_back(row("chr3", 10, "0.5"));
    rows.push_back(row("chr3", 500000, "0.5"));
    rows.push_back(row("chr4", 100000, "0.5"));
    write_calls(path, rows);
    auto reader = MeltovaBedReader::open(path);
    ASSERT_TRUE(reader.ok());
    // Starts are multiples of 7, so 8 gives 14 and 100000 gives 100002. 199998 lands on the long
    // row at 199999, but 200000 gives nothing even though that row ends at 250000. chr3 and chr4
    // need a search far past the position. The positions 2^29 and 2^40, at and beyond the TBI
    // coordinate limit, must give nothing rather than an error.
    const std::vector<std::tuple<std::string, std::uint64_t, std::optional<std::uint64_t>>> cases = {
        {"chr1", 0, 0},
        {"chr1", 7, 7},
        {"chr1", 8, 14},
        {"chr1", 100000, 100002},
        {"chr1", 199998, 199999},
        {"chr1", 200000, {}},
        {"chr2", 10, 10},
        {"chr2", 11, {}},
        {"chr7", 0, {}},
        {"chr1", 300000, {}},
        {"chr3", 11, 500000},
        {"chr3", 500001, {}},
        {"chr4", 50, 100000},
        {"chr1", std::uint64_t{1} << 29, {}},
        {"chr1", std::uint64_t{1} << 40, {}},
    };
    for (const auto& [contig, begin, expected] : cases) {
        auto got = reader->first_start_from(contig, begin);
        ASSERT_TRUE(got.ok()) << contig << ":" << begin;
        EXPECT_EQ(*got, expected) << contig << ":" << begin;
    }
}

// Corrupts one start so that it cannot be parsed, while leaving the old index in use. The query
// must warn once, drop that line and return the other two.
TEST(MeltovaBedReaderQuery, SkipsALineWhoseCoordinatesCannotBeRead) {
    TempDir dir;
    const std::string path = dir.file("calls.bed.gz");
    write_calls(path, {row("chr1", 1000, "0.9"), row("chr1", 1001, "0.9"), row("chr1", 1002, "0.9")});
    // The same text with one start made unreadable, at the same offsets, under the old index.
    const std::string text = run_command("bgzip -dc " + path).output;
    std::string damaged = text;
    // "10x1" has the same length as "1001", so every byte offset the index points to stays valid.
    damaged.replace(damaged.find("1001\t1002"), 4, "10x1");
    bed_test::write_file(dir.file("calls.bed"), damaged);
    // bgzip -f overwrites calls.bed.gz with the damaged text, and the .tbi from write_calls stays
    // in place.
    ASSERT_EQ(run_command("bgzip -f " + dir.file("calls.bed").string()).status, 0);
    // Backdating the data file keeps the index newer than it, so the stale-index warning does not
    // add to the log.
    ASSERT_EQ(run_command("touch -d '2000-01-01' " + path).status, 0);

    auto reader = MeltovaBedReader::open(path);
    ASSERT_TRUE(reader.ok());
    Result<std::vector<Record>> got = std::vector<Record>{};
    const std::string log = captured_log("warn", [&] { got = reader->query("chr1", 1, 5000); });
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(occurrences(log, "error=Failed to read record from tabix file"), 1U) << log;
    ASSERT_EQ(got->size(), 2U);
    EXPECT_EQ((*got)[1].start, 1002U);
}

// Readers made by reopen must keep working after the reader they came from is destroyed. Each one
// is queried from its own thread and must match a fresh reader's answers. The empty file repeats
// this with an index that names no contigs.
TEST(MeltovaBedReaderReopen, GivesReadersThatQueryConcurrentlyAndOutliveTheirSource) {
    TempDir dir;
    std::vector<std::string> rows;
    for (int start = 0; start < 40000; start += 23) rows.push_back(row("chr1", start, "0.75"));
    rows.push_back(row("chr2", 700, "0.25"));
    const std::vector<std::tuple<std::string, int, int>> regions = {
        {"chr1", 1, 5000}, {"chr1", 20001, 30000}, {"chr2", 1, 1000}, {"chr9", 1, 100}};
    // A file without rows names no contig, which leaves the index's contig lookup to be made on first use.
    for (const auto& [name, content] :
         std::vector<std::pair<std::string, std::vector<std::string>>>{{"calls.bed.gz", rows}, {"empty.bed.gz", {}}}) {
        const std::string path = dir.file(name);
        write_calls(path, content);
        auto fresh = MeltovaBedReader::open(path);
        ASSERT_TRUE(fresh.ok());
        std::vector<std::vector<Record>> expected;
        for (const auto& [contig, first, last] : regions) {
            auto got = fresh->query(contig, first, last);
            ASSERT_TRUE(got.ok());
            expected.push_back(*got);
        }
        // The four reopened readers outlive source, which is destroyed at the end of the next
        // block before any thread runs.
        std::vector<MeltovaBedReader> reopened;
        {
            auto source = MeltovaBedReader::open(path);
            ASSERT_TRUE(source.ok());
            for (int i = 0; i < 4; ++i) {
                auto again = source->reopen();
                ASSERT_TRUE(again.ok()) << again.error().one_line();
                reopened.push_back(std::move(again).value());
            }
        }
        std::vector<std::vector<std::vector<Record>>> got(reopened.size());
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < reopened.size(); ++i) {
            threads.emplace_back([&, i] {
                for (int round = 0; round < 3; ++round) {
                    for (const auto& [contig, first, last] : regions) {
                        auto rows_got = reopened[i].query(contig, first, last);
                        // A failed query is stored as an empty list, so it shows up as a mismatch
                        // wherever rows were expected.
                        got[i].push_back(rows_got.ok() ? *rows_got : std::vector<Record>{});
                    }
                }
            });
        }
        for (std::thread& thread : threads) thread.join();
        for (const auto& lists : got) {
            ASSERT_EQ(lists.size(), 3 * regions.size());
            // Each thread ran three rounds over the regions in order, so entry k belongs to region
            // k % regions.size().
            for (std::size_t k = 0; k < lists.size(); ++k) EXPECT_EQ(lists[k], expected[k % regions.size()]) << name;
        }
        // Confirms that the comparisons for the non-empty file covered real rows.
        EXPECT_FALSE(expected[0].empty() && name == "calls.bed.gz");
    }
}

// Backdates the .tbi so it looks older than the data. Opening must still succeed and log a hint
// naming the tabix command. The query after it must still return the one row.
TEST(MeltovaBedReaderOpen, WarnsWhenTheIndexIsOlderThanTheFile) {
    TempDir dir;
    const std::string path = dir.file("calls.bed.gz");
    write_calls(path, {row("chr1", 10, "0.5")});
    ASSERT_EQ(run_command("touch -d '2000-01-01' " + path + ".tbi").status, 0);
    // Starts as an error so that reader.ok() can be true only if the call in the lambda assigned
    // it.
    Result<MeltovaBedReader> reader = Report("unset");
    const std::string log = captured_log("warn", [&] { reader = MeltovaBedReader::open(path); });
    ASSERT_TRUE(reader.ok());
    EXPECT_NE(log.find("Tabix index for " + path +
                       " appears to be older than the BED file. This can cause query errors. Regenerate it with: "
                       "tabix " +
                       path),
              std::string::npos)
        << log;
    auto got = reader->query("chr1", 1, 100);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(got->size(), 1U);
}

// Each path fails with the same top message, and carries one section that suits it. An empty
// .bed.gz without .tbi gets a tabix suggestion. A plain .bed gets bgzip plus tabix. "-" fails with
// an OS error and a note that only local .bed.gz files can be read.
TEST(MeltovaBedReaderOpen, FailsWithAHintForEachKindOfPath) {
    TempDir dir;
    const std::string gz = dir.file("calls.bed.gz");
    const std::string plain = dir.file("calls.bed");
    bed_test::write_file(gz, "");
    bed_test::write_file(plain, "");
    struct Case {
        std::string path;
        Report::SectionKind kind;
        std::string text;
        std::string cause;
    };
    const std::vector<Case> cases = {
        {gz, Report::SectionKind::Suggestion, "You can create a tabix index with:\n\ntabix " + gz,
         "it has no tabix index: `" + gz + ".tbi` does not exist"},
        {plain, Report::SectionKind::Suggestion,
         "You can compress and index the calls file with:\n\nbgzip " + plain + "\ntabix " + plain + ".gz",
         "it has no tabix index: `" + plain + ".tbi` does not exist"},
        {"-", Report::SectionKind::Note,
         "Meltova can only read calls from local .bed.gz files as it also needs to load the tabix index",
         "No such file or directory (os error 2)"},
    };
    for (const Case& c : cases) {
        auto reader = MeltovaBedReader::open(c.path);
        ASSERT_FALSE(reader.ok()) << c.path;
        EXPECT_EQ(reader.error().message(), "Failed to open tabix file");
        EXPECT_EQ(reader.error().root_cause(), c.cause);
        ASSERT_EQ(reader.error().sections().size(), 1U);
        EXPECT_EQ(reader.error().sections()[0].kind, c.kind);
        EXPECT_EQ(reader.error().sections()[0].text, c.text);
    }
}

// Replaces the .tbi with a CSI index. Opening must fail and carry two sections: the tabix
// suggestion, and a note that the .csi file exists but is not read.
TEST(MeltovaBedReaderOpen, NamesACsiIndexItDoesNotRead) {
    TempDir dir;
    const std::string path = dir.file("calls.bed.gz");
    write_calls(path, {row("chr1", 10, "0.5")});
    ASSERT_EQ(run_command("rm '" + path + ".tbi' && tabix -C -p bed '" + path + "'").status, 0);
    auto reader = MeltovaBedReader::open(path);
    ASSERT_FALSE(reader.ok());
    EXPECT_EQ(reader.error().message(), "Failed to open tabix file");
    ASSERT_EQ(reader.error().sections().size(), 2U);
    EXPECT_EQ(reader.error().sections()[0].text, "You can create a tabix index with:\n\ntabix " + path);
    EXPECT_EQ(reader.error().sections()[1].text,
              "`" + path + ".csi` is a CSI index, which the calls reader does not read");
}

// A line with either the record it must parse to, or the error chain it must fail with, which is
// left empty for success.
struct ParseCase {
    std::string name;
    std::string line;
    std::vector<std::string> chain;  // empty: parses to `record`
    Record record;
};

// A parameterized test suite, so that each case runs as its own named test.
class SimpleMeltovaBedRecordParsing : public testing::TestWithParam<ParseCase> {};

TEST_P(SimpleMeltovaBedRecordParsing, FollowsTheColumnRules) {
    const ParseCase& c = GetParam();
    auto parsed = Record::parse(c.line);
    if (c.chain.empty()) {
        ASSERT_TRUE(parsed.ok()) << parsed.error().one_line();
        EXPECT_EQ(*parsed, c.record) << debug_string(*parsed);
    } else {
        ASSERT_FALSE(parsed.ok());
        EXPECT_EQ(parsed.error().chain(), c.chain);
    }
}

// The cases show these rules. Beta above 0.5 is methylated, so 0.50 and NaN are not. Beta 0 with a
// no-SNP count of 0 is still a reference CpG. Only uppercase NEW marks a de novo CpG. Letters
// other than the bases read as N. Extra columns are ignored. Too few columns name the first one
// missing.
INSTANTIATE_TEST_SUITE_P(
    Cases, SimpleMeltovaBedRecordParsing,
    testing::Values(
        ParseCase{"HalfIsNotMethylated", row("chr1", 5, "0.50"), {}, {"chr1", 5, ReferenceCpGCall{Base::C, false}}},
        ParseCase{"AboveHalfIsMethylated", row("chr1", 5, "0.51"), {}, {"chr1", 5, ReferenceCpGCall{Base::C, true}}},
        ParseCase{"ZeroBetaWithoutSnpCountsIsACpG",
                  row("c", 5, "0.00", "0", "G/A"),
                  {},
                  {"c", 5, ReferenceCpGCall{Base::G, false}}},
        ParseCase{"ZeroBetaWithSnpCountsIsZeroBeta",
                  row("c", 5, "0.00", "3", "G/A"),
                  {},
                  {"c", 5, ZeroBetaCall{Base::G, Base::A}}},
        ParseCase{"NegativeZeroIsZero", row("c", 5, "-0.0", "3", "G/A"), {}, {"c", 5, ZeroBetaCall{Base::G, Base::A}}},
        ParseCase{"LowerCaseNewIsAReferenceCpG",
                  row("c", 5, "0.9", "0", "C/C", "new"),
                  {},
                  {"c", 5, ReferenceCpGCall{Base::C, true}}},
        ParseCase{
            "NewIsADenovoCpG", row("c", 5, "0.1", "0", "C/C", "NEW"), {}, {"c", 5, DenovoCpGCall{Base::C, false}}},
        ParseCase{"LowerCaseBasesAreRead", row("c", 5, "0", "1", "c/t"), {}, {"c", 5, ZeroBetaCall{Base::C, Base::T}}},
        ParseCase{"OtherLettersAreN", row("c", 5, "0", "1", "X/Y"), {}, {"c", 5, ZeroBetaCall{Base::N, Base::N}}},
        ParseCase{"ExtraColumnsAreIgnored",
                  row("c", 5, "0.7") + "\textra\tmore",
                  {},
                  {"c", 5, ReferenceCpGCall{Base::C, true}}},
        ParseCase{"NotANumberIsNotMethylated", row("c", 5, "NaN"), {}, {"c", 5, ReferenceCpGCall{Base::C, false}}},
        ParseCase{"GenotypeWithoutSlash",
                  row("c", 5, "0.5", "0", "CT"),
                  {"Failed to parse genotype column, expected format 'N/N' or similar, but got [\"CT\"]"},
                  {}},
        ParseCase{"GenotypeWithThreeParts",
                  row("c", 5, "0.5", "0", "C/T/G"),
                  {"Failed to parse genotype column, expected format 'N/N' or similar, but got [\"C\", \"T\", \"G\"]"},
                  {}},
        ParseCase{"BlankFirstBase", row("c", 5, "0.5", "0", " /T"), {"Failed to parse from base", "Empty"}, {}},
        ParseCase{"BlankSecondBase", row("c", 5, "0.5", "0", "T/"), {"Failed to parse to base", "Empty"}, {}},
        ParseCase{"DotBeta", row("c", 5, "."), {"Failed to parse beta value", "invalid float literal"}, {}},
        ParseCase{"NegativeStart",
                  "c\t-5\t6\t.\t0.5\t+\t1\t2\t0\t0\t3\tC/C\t0\t0\tREF",
                  {"Failed to parse position", "invalid digit found in string"},
                  {}},
        ParseCase{"FourteenColumns", "c\t5\t6\t.\t0.5\t+\t1\t2\t0\t0\t3\tC/C\t0\t0", {"Missing de_novo column"}, {}},
        ParseCase{"OneColumn", "c", {"Missing start column"}, {}},
        ParseCase{"FiveColumns", "c\t5\t6\t.\t0.5", {"Missing strand column"}, {}}),
    [](const testing::TestParamInfo<ParseCase>& info) { return info.param.name; });

}  // namespace
}  // namespace meltova::bed
