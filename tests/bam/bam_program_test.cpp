// `meltova bam standard` and `meltova bam legacy` as users run them, on a small simulated TAPS sample with the
// calls of `meltova call`.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/command.hpp"
#include "support/simulated_sample.hpp"
#include "support/temp_dir.hpp"
#include "support/text.hpp"

namespace meltova::bam {
namespace {

using test_support::lines_of;
using test_support::run_command;
using test_support::StandardError;

// This is the path of the binary under test, from the MELTOVA_BINARY macro. It is pasted unquoted
// into shell command lines.
const std::string kProgram = MELTOVA_BINARY;

class BamProgram : public ::testing::Test {
  protected:
    // This runs once for the whole suite. It simulates a sample and runs `call`, and every test
    // reads the resulting BAM, reference and calls.bed.gz from the shared data_ directory. An
    // ASSERT here only returns from this function.
    static void SetUpTestSuite() {
        data_ = new test_support::TempDir();
        const auto simulated =
            test_support::simulate_sample(data_->path(), "--genome-size 20000 --contigs 2 --seed 5 --threads 2");
        ASSERT_EQ(simulated.status, 0) << simulated.output;
        // The `--bed` file written here is the calls input that every `bam` command in this suite
        // takes.
        const auto called = run_command("NO_COLOR=1 " + kProgram + " call " + input() + " --no-ml -o '" + dir() +
                                            "/calls.vcf' --bed '" + calls() + "'",
                                        StandardError::Capture);
        ASSERT_EQ(called.status, 0) << called.output;
    }
    static void TearDownTestSuite() {
        delete data_;
        data_ = nullptr;
    }

    static std::string dir() { return data_->path().string(); }
    static std::string bam() { return dir() + "/truth.bam"; }
    // This returns the BAM and `-r` reference already quoted, ready to splice into a command line.
    static std::string input() { return "'" + bam() + "' -r '" + dir() + "/ref.fa'"; }
    static std::string calls() { return dir() + "/calls.bed.gz"; }
    // out_ is a non-static member, so each test writes into its own fresh directory.
    std::string out(const char* name) const { return (out_.path() / name).string(); }

    // NO_COLOR=1 keeps colour codes out of the captured output that the tests search.
    static test_support::CommandResult meltova(const std::string& arguments) {
        return run_command("NO_COLOR=1 " + kProgram + " " + arguments, StandardError::Capture);
    }
    static std::string view(const std::string& path) {
        return run_command("samtools view '" + path + "'", StandardError::Capture).output;
    }
    // The search resumes one character after each hit, so overlapping occurrences are counted too.
    static std::size_t count(const std::string& text, const std::string& what) {
        std::size_t found = 0;
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++found;
        return found;
    }

    static test_support::TempDir* data_;
    test_support::TempDir out_;
};

test_support::TempDir* BamProgram::data_ = nullptr;

TEST_F(BamProgram, StandardAddsMmMlAndKeepsEveryRead) {
    const auto run = meltova("bam standard " + input() + " '" + calls() + "' -@ 3 --segment-max-length 3000 -o '" +
                             out("std.bam") + "'");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run_command("samtools quickcheck '" + out("std.bam") + "'").status, 0);
    const std::string records = view(out("std.bam"));
    const std::string input_records = view(bam());
    EXPECT_EQ(lines_of(records).size(), lines_of(input_records).size());
    // Each MM tag must come with exactly one ML tag, and standard mode writes no XM tags.
    EXPECT_GT(count(records, "\tMM:Z:"), 50u);
    EXPECT_EQ(count(records, "\tMM:Z:"), count(records, "\tML:B:C,"));
    EXPECT_EQ(count(records, "\tXM:Z:"), 0u);

    // --no-PG stops samtools from adding its own @PG line, which leaves meltova's line to be
    // found.
    const std::string header = run_command("samtools view -H --no-PG '" + out("std.bam") + "'").output;
    EXPECT_NE(header.find("@PG\tID:meltova.rewrite_bam\tPN:meltova\tVN:2.1.1\tCL:" + kProgram + " bam standard "),
              std::string::npos)
        << header;

    // Standard output when no output is given; one worker writes the same records as two.
    const auto piped = run_command("NO_COLOR=1 " + kProgram + " bam standard " + input() + " '" + calls() +
                                       "' -@ 1 --segment-max-length 3000 | samtools view -",
                                   StandardError::Discard);
    // Discarding stderr keeps log lines out of the text compared with the three-worker file's
    // records.
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.output, records);
}

TEST_F(BamProgram, LegacyMarksEveryRead) {
    // A thread count of 0 still gives one worker; a segment length of 0 falls back to the default.
    const auto run = meltova("bam legacy " + input() + " '" + calls() + "' -@ 0 --segment-max-length 0 -o '" +
                             out("legacy.bam") + "'");
    ASSERT_EQ(run.status, 0) << run.output;
    // The 0 still appears in the log message as it was given.
    EXPECT_NE(run.output.find("Segment max length is 0"), std::string::npos) << run.output;
    EXPECT_EQ(run_command("samtools quickcheck '" + out("legacy.bam") + "'").status, 0);
    const std::string records = view(out("legacy.bam"));
    const std::size_t reads = lines_of(records).size();
    EXPECT_EQ(reads, lines_of(view(bam())).size());
    // Each read carries each legacy tag exactly once, so every count equals the read count.
    EXPECT_EQ(count(records, "\tXR:Z:"), reads);
    EXPECT_EQ(count(records, "\tXG:Z:"), reads);
    EXPECT_EQ(count(records, "\tXM:Z:"), reads);
    EXPECT_GT(count(records, "Z"), reads * 3);  // tag names and converted CpG marks
    EXPECT_EQ(count(records, "\tMM:Z:"), 0u);
}

// Exit status 2 marks command-line errors. The cases are a missing subcommand, a missing calls
// argument, a calls file that does not exist, a directory as calls, a non-numeric -@, and
// --segment-overlap 10.
TEST_F(BamProgram, OptionErrorsAreCommandLineErrors) {
    const std::string calls_dir = out_.path().string();
    for (const std::string& arguments :
         {std::string("bam"), "bam standard " + input(), "bam standard " + input() + " '" + dir() + "/none.bed.gz'",
          "bam legacy " + input() + " '" + calls_dir + "'", "bam standard " + input() + " '" + calls() + "' -@ x",
          "bam standard " + input() + " '" + calls() + "' --segment-overlap 10"}) {
        const auto run = meltova(arguments);
        EXPECT_EQ(run.status, 2) << arguments << "\n" << run.output;
    }
    // Help exits 0 and prints the option descriptions checked below.
    const auto help = meltova("bam standard --help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.output.find("Used for splitting work between threads. Tweak this to adjust memory usage."),
              std::string::npos)
        << help.output;
    EXPECT_NE(help.output.find("Meltova's calls to determine methylation"), std::string::npos);
}

// Here the BAM is given as the calls file. Reading it fails with status 1 rather than the
// command-line status 2, and no output file may be created.
TEST_F(BamProgram, CallsThatCannotBeReadFailTheRunBeforeAnyOutput) {
    const auto run = meltova("bam standard " + input() + " '" + bam() + "' -o '" + out("empty.bam") + "'");
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("Failed to read calls from BED file " + bam()), std::string::npos) << run.output;
    EXPECT_FALSE(std::filesystem::exists(out("empty.bam")));
}

}  // namespace
}  // namespace meltova::bam
