// The thread count of every command that takes one: at most 4096, from `-@`/`--threads` or `MELTOVA_THREADS`; a
// count above it is a command-line error before any input is opened, and at the limit every command runs a small
// sample as it does on one thread.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/command.hpp"
#include "support/simulated_sample.hpp"
#include "support/temp_dir.hpp"
#include "support/text.hpp"

namespace meltova {
namespace {

using test_support::run_command;
using test_support::StandardError;

const std::string kProgram = MELTOVA_BINARY;

using test_support::contains;

// A sample of two 15 kb contigs with the calls of `call`, made once for the suite.
class ThreadLimit : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        data_ = new test_support::TempDir();
        const auto simulated =
            test_support::simulate_sample(data_->path(), "--genome-size 30000 --contigs 2 --seed 3 --threads 2");
        ASSERT_EQ(simulated.status, 0) << simulated.output;
        const auto called = meltova("call truth.bam -r ref.fa --no-ml -o calls.vcf.gz --bed calls.bed.gz");
        ASSERT_EQ(called.status, 0) << called.output;
    }
    static void TearDownTestSuite() {
        delete data_;
        data_ = nullptr;
    }

    // Runs `meltova` in the sample's directory after `environment` (variable assignments).
    static test_support::CommandResult meltova(const std::string& arguments, const std::string& environment = "") {
        return run_command(
            "cd '" + data_->path().string() + "' && CI=1 NO_COLOR=1 " + environment + " " + kProgram + " " + arguments,
            StandardError::Capture);
    }

    static inline test_support::TempDir* data_ = nullptr;
    test_support::TempDir out_;
};

TEST_F(ThreadLimit, AboveItEveryCommandRefusesTheCountBeforeOpeningAnyInput) {
    // Inputs that do not exist would fail the run with status 1 once opened.
    struct Case {
        std::string arguments;  // without the thread count
        std::string value_name;
        bool environment;  // reads MELTOVA_THREADS
    };
    const std::vector<Case> cases = {
        {"call truth.bam -r ref.fa -o missing/x.vcf", "TOTAL_THREADS", true},
        {"per-read truth.bam -r ref.fa --bed missing/x.bed", "TOTAL_THREADS", false},
        {"bam standard truth.bam -r ref.fa calls.bed.gz -o missing/x.bam", "THREADS", false},
        {"bam legacy truth.bam -r ref.fa calls.bed.gz -o missing/x.bam", "THREADS", false},
        {"convert -i missing.mpk.lz4 -o x.vcf", "TOTAL_THREADS", true},
        {"ml train truth.bam missing.vcf.gz -r ref.fa -o missing/", "THREADS", true},
        {"verify missing.vcf.gz", "THREADS", true},
        {"mbias --bed calls.bed.gz --r-script-dir missing", "THREADS", false},
    };
    for (const Case& c : cases) {
        const std::string refusal =
            "invalid value '4097' for '--threads <" + c.value_name + ">': the number of threads must be at most 4096";
        const auto option = meltova(c.arguments + " --threads 4097");
        EXPECT_EQ(option.status, 2) << c.arguments << "\n" << option.output;
        EXPECT_TRUE(contains(option.output, refusal)) << c.arguments << "\n" << option.output;
        if (!c.environment) continue;
        const auto environment = meltova(c.arguments, "MELTOVA_THREADS=4097");
        EXPECT_EQ(environment.status, 2) << c.arguments << "\n" << environment.output;
        EXPECT_TRUE(contains(environment.output, refusal)) << c.arguments << "\n" << environment.output;
    }
}

TEST_F(ThreadLimit, AtItEveryCommandWritesWhatItWritesOnOneThread) {
    const std::string out = out_.path().string();
    // Each run as `{}` for the thread count and `$O` for its output path, and how its records are compared (the
    // headers name the command line).
    struct Case {
        std::string arguments;
        std::string records;
    };
    const std::vector<Case> cases = {
        {"call truth.bam -r ref.fa --no-ml -o $O.vcf.gz --bed $O.bed.gz",
         "bcftools view -H $O.vcf.gz && bgzip -dc $O.bed.gz"},
        {"per-read truth.bam -r ref.fa --calls calls.bed.gz --bed $O.bed", "cat $O.bed"},
        {"bam standard truth.bam -r ref.fa calls.bed.gz -o $O.bam", "samtools view $O.bam"},
        {"bam legacy truth.bam -r ref.fa calls.bed.gz -o $O.bam", "samtools view $O.bam"},
        {"convert -i calls.vcf.gz -o $O.bcf", "bcftools view -H $O.bcf"},
        {"verify calls.vcf.gz --truth truth.vcf.gz --output-json $O.json", "cat $O.json"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> records;
        for (const char* threads : {"1", "4096"}) {
            const std::string prefix = "O='" + out + "/t" + threads + "'; ";
            const auto run = run_command("cd '" + data_->path().string() + "' && " + prefix + "CI=1 " + kProgram + " " +
                                             c.arguments + " -@ " + threads + " > /dev/null",
                                         StandardError::Capture);
            ASSERT_EQ(run.status, 0) << c.arguments << " -@ " << threads << "\n" << run.output;
            const auto listed = run_command("cd '" + data_->path().string() + "' && " + prefix + "(" + c.records + ")");
            ASSERT_EQ(listed.status, 0) << c.records;
            records.push_back(listed.output);
        }
        EXPECT_FALSE(records[0].empty()) << c.arguments;
        EXPECT_EQ(records[1], records[0]) << c.arguments;
    }
}

}  // namespace
}  // namespace meltova
