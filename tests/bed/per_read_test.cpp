/*
 * Tests the PerRead row type and BedReadsParams, the options for per-read BED output. Rows are
 * written through BedWriter to a plain file, and the text is checked line by line, starting with
 * the header line. Options are parsed through a per-read cli::Command to which
 * BedReadsParams::attach added its flags. Then from_matches builds the params, whose format() and
 * writer() are checked for format guessing, bgzip with tabix output, and error text.
 */
#include "bed/per_read/per_read.hpp"

#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "bed/per_read/bed_reads_params.hpp"
#include "bed_test_support.hpp"
#include "cli/parser.hpp"

namespace meltova::bed {
namespace {

using bed_test::captured_log;
using bed_test::lines_of;
using bed_test::read_file;
using bed_test::run_command;
using bed_test::TempDir;

// A fixed row in which only the flag varies, so the expected line can be built from the flag and
// the orientation alone. snp_cpgs and unmod_denovos stay empty.
PerRead read_with_flag(std::uint16_t flag) {
    PerRead row;
    row.chr = "chr1";
    row.start = 100;
    row.end = 250;
    row.read_id = "r1";
    row.mapq = 60;
    row.insert_size = 300;
    row.read_length = 150;
    row.flag = flag;
    row.num_cpg = 4;
    row.num_mod = 3;
    row.mod_cpgs = {3, 17, 40};
    row.unmod_cpgs = {12};
    row.mod_denovos = {7};
    return row;
}

// The temporary directory is removed on return, so the file is read back before that.
std::string write_plain(const std::vector<PerRead>& rows) {
    TempDir dir;
    const std::string path = dir.file("reads.bed");
    auto writer = BedWriter<PerRead>::open(path, BedFormat::Bed);
    EXPECT_TRUE(writer.ok());
    for (const PerRead& row : rows) EXPECT_TRUE(writer->write_record(row).ok());
    EXPECT_TRUE(std::move(*writer).close().ok());
    return read_file(path);
}

// The header is 139 characters long and names 16 tab-separated columns.
TEST(PerReadHeader, NamesSixteenColumns) {
    EXPECT_EQ(PerRead::kHeader.size(), 139U);
    EXPECT_EQ(std::string(PerRead::kHeader),
              "#chr\tstart\tend\tread_id\tmapq\torientation\tinsert_size\tread_length\tflag\tnum_cpg\tnum_mod\t"
              "mod_cpgs\tunmod_cpgs\tsnp_cpgs\tmod_denovos\tunmod_denovos");
}

TEST(PerReadRow, TakesItsOrientationFromTheReverseFlag) {
    // A flag gives "-" when its 16 bit is set. For example, 147 = 128 + 16 + 2 + 1 gives "-",
    // while 99 = 64 + 32 + 2 + 1 gives "+".
    const std::vector<std::pair<std::uint16_t, std::string>> cases = {{0, "+"}, {99, "+"}, {147, "-"}, {16, "-"}};
    std::vector<PerRead> rows;
    for (const auto& [flag, orientation] : cases) rows.push_back(read_with_flag(flag));
    const std::vector<std::string> lines = lines_of(write_plain(rows));
    ASSERT_EQ(lines.size(), cases.size() + 1);
    EXPECT_EQ(lines[0], PerRead::kHeader);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // The empty snp_cpgs and unmod_denovos columns still appear, as "\t\t" between 12 and 7
        // and as a trailing tab.
        EXPECT_EQ(lines[i + 1], "chr1\t100\t250\tr1\t60\t" + cases[i].second + "\t300\t150\t" +
                                    std::to_string(cases[i].first) + "\t4\t3\t3,17,40\t12\t\t7\t");
    }
}

// A default row has zero numbers, "+" orientation and five empty list columns, so the line ends in
// five tabs.
TEST(PerReadRow, WithEmptyListsEndsInFiveTabs) {
    PerRead row;
    row.chr = "chrX";
    row.read_id = "";
    EXPECT_EQ(lines_of(write_plain({row}))[1], "chrX\t0\t0\t\t0\t+\t0\t0\t0\t0\t0\t\t\t\t\t");
}

// All 30 values must appear comma-joined in insertion order, with no truncation or sorting.
TEST(PerReadRow, KeepsLongListsInOrder) {
    PerRead row = read_with_flag(0);
    row.snp_cpgs.clear();
    for (std::uint64_t i = 0; i < 30; ++i) row.snp_cpgs.push_back(i * 2);
    const std::string line = lines_of(write_plain({row}))[1];
    EXPECT_NE(line.find("\t0,2,4,6,8,10,12,14,16,18,20,22,24,26,28,30,32,34,36,38,40,42,44,46,48,50,52,54,56,58\t"),
              std::string::npos);
}

// The callback given to cli::parse returns std::nullopt for every name, so only args can fill an
// option.
std::variant<cli::Matches, cli::Exit> parse_reads(std::vector<std::string> args) {
    cli::Command command("per-read");
    BedReadsParams::attach(command);
    return cli::parse(command, args, [](const std::string&) -> std::optional<std::string> { return std::nullopt; });
}

// With no arguments, output goes to "-". Since "-" has no known extension, format() falls back to
// Bed and logs why at debug level.
TEST(BedReadsParamsOptions, DefaultToStandardOutputWithTheFormatGuessed) {
    auto parsed = parse_reads({});
    ASSERT_TRUE(std::holds_alternative<cli::Matches>(parsed));
    auto params = BedReadsParams::from_matches(std::get<cli::Matches>(parsed));
    ASSERT_TRUE(params.ok());
    EXPECT_EQ(params->bed, "-");
    EXPECT_FALSE(params->bed_format.has_value());
    EXPECT_EQ(params->debug_string(), "BedReadsParams { bed: \"-\", bed_format: None }");
    std::string log = captured_log("debug", [&] { EXPECT_EQ(params->format(), BedFormat::Bed); });
    EXPECT_NE(log.find("Could not determine BED output format from file extension, defaulting to uncompressed"),
              std::string::npos);
}

// --bed-format without --bed is a usage error and exits with status 2. Format values are lowercase
// only, so "BED" is rejected with the list of allowed values.
TEST(BedReadsParamsOptions, TakeAnExplicitFormatOnlyWithAPath) {
    auto alone = parse_reads({"--bed-format", "bed-gz"});
    ASSERT_TRUE(std::holds_alternative<cli::Exit>(alone));
    EXPECT_EQ(std::get<cli::Exit>(alone).status, 2);

    auto both = parse_reads({"--bed", "x.bed", "--bed-format", "bed-gz"});
    ASSERT_TRUE(std::holds_alternative<cli::Matches>(both));
    auto params = BedReadsParams::from_matches(std::get<cli::Matches>(both));
    ASSERT_TRUE(params.ok());
    EXPECT_EQ(params->format(), BedFormat::BedGz);
    EXPECT_EQ(params->debug_string(), "BedReadsParams { bed: \"x.bed\", bed_format: Some(BedGz) }");

    auto wrong = parse_reads({"--bed", "x.bed", "--bed-format", "BED"});
    ASSERT_TRUE(std::holds_alternative<cli::Exit>(wrong));
    EXPECT_NE(std::get<cli::Exit>(wrong).text.find("[possible values: bed-gz, bed]"), std::string::npos);
}

// Only an exact ".bed.gz" ending selects BedGz. ".BED.GZ", other names and "-" all give Bed.
TEST(BedReadsParamsFormat, IsGuessedFromTheEndOfThePathCaseSensitively) {
    const std::vector<std::pair<std::string, BedFormat>> cases = {
        {"reads.bed.gz", BedFormat::BedGz}, {"reads.bed", BedFormat::Bed},   {"reads.BED.GZ", BedFormat::Bed},
        {"reads.txt", BedFormat::Bed},      {"/dev/stdout", BedFormat::Bed}, {"-", BedFormat::Bed},
    };
    for (const auto& [path, format] : cases) {
        EXPECT_EQ((BedReadsParams{path, std::nullopt}.format()), format) << path;
    }
}

// A bed-gz writer must produce a valid bgzip file and a tabix index that lists the one contig
// written.
TEST(BedReadsParamsWriter, WritesAnIndexedBgzfFileForBedGz) {
    TempDir dir;
    const BedReadsParams params{dir.file("reads.bed.gz"), std::nullopt};
    auto writer = params.writer();
    ASSERT_TRUE(writer.ok());
    ASSERT_TRUE(writer->write_record(read_with_flag(99)).ok());
    ASSERT_TRUE(std::move(*writer).close().ok());
    EXPECT_EQ(run_command("bgzip -t " + params.bed).status, 0);
    EXPECT_EQ(run_command("tabix -l " + params.bed).output, "chr1\n");
}

// Creating a file inside a missing directory fails. The top message names the path, and the next
// message in the chain gives the cause.
TEST(BedReadsParamsWriter, NamesThePathWhenItCannotCreateTheFile) {
    TempDir dir;
    const BedReadsParams params{dir.file("missing/reads.bed"), std::nullopt};
    auto writer = params.writer();
    ASSERT_FALSE(writer.ok());
    EXPECT_EQ(writer.error().message(), "Failed to create BED writer for " + params.bed);
    EXPECT_EQ(writer.error().chain()[1], "Failed to create output");
}

}  // namespace
}  // namespace meltova::bed
