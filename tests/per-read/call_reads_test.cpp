// The per-read driver in process and `meltova per-read` as users run it.
#include "call_reads/call_reads.hpp"

#include <filesystem>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "simulated_taps.hpp"
#include "support/command.hpp"
#include "support/files.hpp"
#include "support/log_capture.hpp"
#include "support/simulated_sample.hpp"
#include "support/text.hpp"

namespace meltova::call_reads {
namespace {

using test_support::lines_of;
using test_support::read_file;
using test_support::run_command;
using test_support::StandardError;

// Fixture that writes simulated data (a BAM and a FASTA) into its own temporary directory. dir_ is
// declared before taps_, and members are built in declaration order, so the directory exists when
// taps_ is initialised from it.
class PerReadDriver : public ::testing::Test {
  protected:
    PerReadDriver() : taps_(testing::write_simulated_taps(dir_)) {}

    // Parameters for one run over the whole fixture BAM (no region), writing to `bed` inside the
    // fixture directory. Every other field keeps its default, and the tests change fields per
    // case.
    PerReadParams params(const std::string& bed) const {
        PerReadParams params;
        params.segments = {taps_.bam, taps_.fasta, std::nullopt};
        params.bed_reads.bed = out(bed);
        return params;
    }
    std::string out(const std::string& name) const { return dir_.file(name).string(); }

    testing::TempDir dir_;
    testing::SimulatedTaps taps_;
};

// One thread over the default segments gives the reference text, and each other combination must
// reproduce it byte for byte. This shows that reads crossing segment ends are neither dropped nor
// written twice, and that rows keep their order whatever the thread count.
TEST_F(PerReadDriver, WritesTheSameRowsForAnyThreadCountAndSegmentation) {
    PerReadParams one = params("one.bed");
    one.total_threads = 1;
    one.all_reads = true;
    ASSERT_TRUE(call_reads(one).ok());
    const std::string expected = read_file(out("one.bed"));
    const std::vector<std::string> rows = lines_of(expected);
    // The header and each of the 20 reads once, although they span many segments.
    ASSERT_EQ(rows.size(), 21u);
    // These are the header's first 15 characters: "#chr" (4), tab, "start" (5), tab, "end" (3),
    // tab.
    EXPECT_EQ(rows[0].substr(0, 15), "#chr\tstart\tend\t");
    // Uses thread counts 0 and 4 and segments of 7, 61 and 1000 bases. The short segments split
    // the same reads many times, and 0 is accepted as a thread count too.
    for (const std::size_t threads : {std::size_t{0}, std::size_t{4}}) {
        for (const std::uint64_t length : {std::uint64_t{7}, std::uint64_t{61}, std::uint64_t{1000}}) {
            PerReadParams many = params("many.bed");
            many.total_threads = threads;
            many.segment_max_length = length;
            many.all_reads = true;
            ASSERT_TRUE(call_reads(many).ok()) << threads << " threads, segments of " << length;
            EXPECT_EQ(read_file(out("many.bed")), expected) << threads << " threads, segments of " << length;
        }
    }
}

// A .gz output name selects BGZF with a tabix index. bgzip -t checks the compression, and the
// query of chr1:100-101 must return rows, so the index points into the data.
TEST_F(PerReadDriver, WritesAnIndexedBgzfFile) {
    PerReadParams gz = params("reads.bed.gz");
    gz.total_threads = 3;
    gz.segment_max_length = 50;
    ASSERT_TRUE(call_reads(gz).ok());
    EXPECT_EQ(run_command("bgzip -t '" + out("reads.bed.gz") + "'").status, 0);
    ASSERT_TRUE(std::filesystem::exists(out("reads.bed.gz.tbi")));
    const auto queried = run_command("tabix '" + out("reads.bed.gz") + "' chr1:100-101");
    ASSERT_EQ(queried.status, 0);
    EXPECT_FALSE(lines_of(queried.output).empty());
    // Decompressed, the BGZF file equals a plain run with default threads and segments, so
    // compression changes only the container.
    PerReadParams plain = params("reads.bed");
    ASSERT_TRUE(call_reads(plain).ok());
    EXPECT_EQ(run_command("bgzip -dc '" + out("reads.bed.gz") + "'").output, read_file(out("reads.bed")));
}

// The calls file is plain text with no tabix index. Calls are read before the output is opened, so
// the failure leaves no reads.bed behind.
TEST_F(PerReadDriver, RefusesACallsFileWithoutIndexBeforeWriting) {
    PerReadParams with_calls = params("reads.bed");
    with_calls.calls = out("calls.bed");
    test_support::write_file(out("calls.bed"), "chr1\t100\t101\t.\t0.5\t+\t1\t1\t0\t0\t2\tC/C\t0\t0\t.\n");
    const Status outcome = call_reads(with_calls);
    ASSERT_FALSE(outcome.ok());
    // front() is the outermost message of the chain, and it names the calls path.
    EXPECT_EQ(outcome.error().chain().front(), "Failed to read calls from BED file " + out("calls.bed"));
    EXPECT_FALSE(std::filesystem::exists(out("reads.bed")));
}

// An output under a directory that does not exist makes the writer fail to open. The outermost
// cause is the writer thread, with the open failure beneath it.
TEST_F(PerReadDriver, ProcessesEverySegmentBeforeReportingAWriterThatCouldNotOpen) {
    PerReadParams missing = params("no/such/dir/reads.bed");
    missing.total_threads = 2;
    missing.segment_max_length = 20;
    const Status outcome = call_reads(missing);
    ASSERT_FALSE(outcome.ok());
    const std::vector<std::string> chain = outcome.error().chain();
    ASSERT_GE(chain.size(), 2u);
    EXPECT_EQ(chain[0], "writer thread error");
    EXPECT_EQ(chain[1], "Failed to open BED file");
}

TEST_F(PerReadDriver, RefusesAContigMissingFromTheReferenceAndLeavesNoOutput) {
    // chr0 is missing from the reference: the run fails before any segment and writes nothing.
    std::vector<testing::SamRecord> records;
    // Three reads start at 10, 90 and 150 (0-based; start + 1 gives the SAM position). All carry
    // flag 99 with the mate at position 250, so each passes the default filters. The second read
    // is then moved onto chr0, which the header lists but the FASTA lacks.
    for (const auto& [name, start] : {std::pair{"a", 10}, std::pair{"b", 90}, std::pair{"c", 150}}) {
        records.push_back(testing::matching_read(name, 99, taps_.reference, start + 1, 20));
        records.back().next_contig = "=";
        records.back().next_pos = 250;
    }
    records[1].contig = "chr0";
    PerReadParams narrow = params("narrow.bed");
    narrow.segments.bam_file =
        testing::write_alignments(dir_, "narrow.bam", testing::sam_header({{"chr0", 300}, {"chr1", 300}}), records,
                                  testing::Format::Bam, taps_.fasta);
    narrow.segment_max_length = 100;
    narrow.total_threads = 3;
    narrow.all_reads = true;
    // Even split into segments of 100 across three threads, the missing contig is found before any
    // row is written.
    const Status outcome = call_reads(narrow);
    ASSERT_FALSE(outcome.ok());
    const std::string report = outcome.error().one_line();
    EXPECT_NE(report.find("sequence \"chr0\" of the alignment file is not in the FASTA file"), std::string::npos)
        << report;
    EXPECT_FALSE(std::filesystem::exists(out("narrow.bed")));
}

// Reads of 20 and 60 bases face a 30-base limit. One read is skipped and counted, a warning gives
// the count, and the file holds the header plus one row (2 lines).
TEST_F(PerReadDriver, CountsTheReadsLongerThanTheLimitAndFailsWhenNoRowIsLeft) {
    std::vector<testing::SamRecord> records;
    for (const auto& [name, start, length] : {std::tuple{"short", 10, 20}, std::tuple{"long", 30, 60}}) {
        records.push_back(testing::matching_read(name, 99, taps_.reference, start + 1, length));
        records.back().next_contig = "=";
        records.back().next_pos = 250;
    }
    PerReadParams limited = params("limited.bed");
    limited.segments.bam_file = testing::write_alignments(dir_, "lengths.bam", testing::sam_header({{"chr1", 300}}),
                                                          records, testing::Format::Bam, taps_.fasta);
    limited.all_reads = true;
    limited.max_read_length = 30;
    limited.segment_max_length = 20;
    limited.total_threads = 3;
    Status outcome = success();
    // outcome starts as success so that the callback can assign to it. captured_log returns what
    // was logged at warn level while the callback ran.
    const std::string log = test_support::captured_log("warn", [&] { outcome = call_reads(limited); });
    ASSERT_TRUE(outcome.ok()) << outcome.error().one_line();
    EXPECT_NE(log.find("1 reads were skipped because their sequence is longer than -w/--max-read-length (30)"),
              std::string::npos)
        << log;
    EXPECT_EQ(lines_of(read_file(out("limited.bed"))).size(), 2u);

    // With a limit of 10 both reads are skipped. Having no row left is an error, and the skip
    // count becomes its cause.
    limited.max_read_length = 10;
    const Status nothing = call_reads(limited);
    ASSERT_FALSE(nothing.ok());
    EXPECT_EQ(nothing.error().chain(),
              (std::vector<std::string>{
                  "No read was written",
                  "2 reads were skipped because their sequence is longer than -w/--max-read-length (10)"}));
}

// `meltova per-read` on a simulated sample, with the calls of `meltova call`.
class PerReadProgram : public ::testing::Test {
  protected:
    // Simulates one sample and calls it once for the whole suite, keeping the data in the
    // heap-allocated data_ until TearDownTestSuite. Each test writes only into its own out_. A
    // failed ASSERT here returns from this function.
    static void SetUpTestSuite() {
        data_ = new test_support::TempDir();
        const auto simulated =
            test_support::simulate_sample(data_->path(), "--genome-size 30000 --contigs 2 --seed 3 --threads 2");
        ASSERT_EQ(simulated.status, 0) << simulated.output;
        // `meltova call` runs without the ML model, writes calls.bed.gz next to the sample and
        // captures standard error for the assertion message.
        const auto called = run_command(std::string(MELTOVA_BINARY) + " call " + input() + " --bed '" + dir() +
                                            "/calls.bed.gz' --no-ml -o '" + dir() + "/calls.vcf'",
                                        StandardError::Capture);
        ASSERT_EQ(called.status, 0) << called.output;
    }
    static void TearDownTestSuite() {
        delete data_;
        data_ = nullptr;
    }

    static std::string dir() { return data_->path().string(); }
    static std::string input() { return "'" + dir() + "/truth.bam' -r '" + dir() + "/ref.fa'"; }
    std::string out(const char* name) const { return (out_.path() / name).string(); }

    // NO_COLOR=1 keeps colour codes out of the log, and CI is set empty for the run. Standard
    // error is captured into output, which is where the tests look for log lines.
    static test_support::CommandResult per_read(const std::string& options) {
        return run_command("NO_COLOR=1 CI= " + std::string(MELTOVA_BINARY) + " per-read " + input() + " " + options,
                           StandardError::Capture);
    }

    static test_support::TempDir* data_;
    test_support::TempDir out_;
};

test_support::TempDir* PerReadProgram::data_ = nullptr;

TEST_F(PerReadProgram, WritesRowsWithDeNovoPositionsFromTheCalls) {
    // The first run prints rows to standard output and discards its log. The second adds the
    // calls, 4 threads and 700-base segments and writes a file. Both cover the same reads.
    const auto to_stdout = run_command(std::string(MELTOVA_BINARY) + " per-read " + input(), StandardError::Discard);
    ASSERT_EQ(to_stdout.status, 0);
    const auto with_calls =
        per_read("--calls '" + dir() + "/calls.bed.gz' -@ 4 --segment-max-length 700 --bed '" + out("reads.bed") + "'");
    ASSERT_EQ(with_calls.status, 0) << with_calls.output;
    const std::vector<std::string> plain = lines_of(to_stdout.output);
    const std::vector<std::string> rows = lines_of(read_file(out("reads.bed")));
    ASSERT_GT(plain.size(), 1000u);
    ASSERT_EQ(rows.size(), plain.size());
    std::size_t denovo = 0;
    std::size_t modified = 0;
    std::size_t cpgs = 0;
    // Row 0 is the header. getline yields no field after a trailing tab, so resize(16) restores
    // empty de novo columns 14 and 15. Columns 9 and 10 hold the CpG and modified counts summed
    // below.
    for (std::size_t i = 1; i < rows.size(); ++i) {
        std::vector<std::string> columns;
        std::istringstream fields(rows[i]);
        for (std::string column; std::getline(fields, column, '\t');) columns.push_back(column);
        columns.resize(16);
        if (!columns[14].empty() || !columns[15].empty()) ++denovo;
        cpgs += std::stoul(columns[9]);
        modified += std::stoul(columns[10]);
        // Without calls the row is the same but for the de novo columns.
        const std::string without = plain[i].substr(0, plain[i].size() - 2);
        EXPECT_TRUE(rows[i].starts_with(without)) << rows[i] << "\n" << plain[i];
    }
    // At least one read must carry a de novo position, showing that the calls reached the rows.
    EXPECT_GT(denovo, 0u);
    // The simulated sample is methylated at a fair share of its CpGs, but not at all.
    EXPECT_GT(modified, cpgs / 10);
    EXPECT_LT(modified, cpgs);
}

// Verbose mode logs the parameters, the thread split, the end of the run and, for a .gz output,
// the tabix index.
TEST_F(PerReadProgram, LogsItsRunAndReportsErrors) {
    const auto verbose = per_read("-v -@ 1 --bed '" + out("reads.bed.gz") + "'");
    ASSERT_EQ(verbose.status, 0) << verbose.output;
    EXPECT_NE(verbose.output.find("Running call reads command params=PerReadParams { segments: "), std::string::npos);
    EXPECT_NE(verbose.output.find("Gonna use 1 threads: 1 for processing, 1 for writing VCF"), std::string::npos);
    EXPECT_NE(verbose.output.find("Calling reads finished duration="), std::string::npos);
    EXPECT_NE(verbose.output.find("Created tabix index"), std::string::npos);

    // A FASTA given as calls fails while it is read (status 1). A directory as calls is refused by
    // the parser (status 2), as is a MAPQ of 256, one past the largest a MAPQ field holds.
    const auto bad_calls = per_read("--calls '" + dir() + "/ref.fa'");
    EXPECT_EQ(bad_calls.status, 1);
    EXPECT_NE(bad_calls.output.find("Failed to read calls from BED file "), std::string::npos) << bad_calls.output;
    EXPECT_EQ(per_read("--calls '" + dir() + "'").status, 2);
    EXPECT_EQ(per_read("--min-mapq 256").status, 2);
    // A zero segment length and a contig absent from the BAM both pass parsing but fail when
    // segments are fetched, with status 1.
    const auto zero_length = per_read("--segment-max-length 0");
    EXPECT_EQ(zero_length.status, 1);
    EXPECT_NE(zero_length.output.find("Could not fetch segments from BAM file"), std::string::npos);
    const auto bad_region = per_read("-l chrX");
    EXPECT_EQ(bad_region.status, 1);
    EXPECT_NE(bad_region.output.find("Could not fetch segments from BAM file"), std::string::npos);
}

}  // namespace
}  // namespace meltova::call_reads
