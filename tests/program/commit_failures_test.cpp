// A commit that fails at any of its steps, for any cause, leaves the outputs of the earlier run as they were, each with
// its index, and no temporary: a failure injected at every link, rename and removal in turn, at the sync of a written
// file and of the folder, and a file the commit may not replace.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/command.hpp"
#include "support/files.hpp"
#include "support/simulated_sample.hpp"
#include "support/temp_dir.hpp"
#include "tests/program/sample_with_calls.hpp"

namespace meltova {
namespace {

using test_support::read_file;
using test_support::TempDir;

const std::string kProgram = MELTOVA_BINARY;
const std::vector<std::string> kOutputs = {"x.vcf.gz", "x.vcf.gz.tbi", "x.bed.gz", "x.bed.gz.tbi"};
// The output options of `call`, with "{0}" for the work folder.
const std::string kVcfAndBed = "-o '{0}/x.vcf.gz' --bed '{0}/x.bed.gz'";

// Every file of a folder with its content: the outputs, and anything a run left beside them.
std::vector<std::string> folder_state(const TempDir& work) {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(work.path())) {
        files.push_back(entry.path().filename().string() + "=" + read_file(entry.path()));
    }
    std::sort(files.begin(), files.end());
    return files;
}

class CommitFailures : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        data_ = new TempDir();
        const auto simulated =
            test_support::simulate_sample(data_->path(), "--genome-size 12000 --contigs 2 --seed 3 --threads 2");
        ASSERT_EQ(simulated.status, 0) << simulated.output;
    }
    static void TearDownTestSuite() {
        delete data_;
        data_ = nullptr;
    }

    void SetUp() override { make_states(kVcfAndBed); }

    // Runs `call` with `outputs` over the whole sample and then over one region in an empty work folder, keeping the
    // state after each: the old outputs are left in place.
    void make_states(const std::string& outputs) {
        for (const auto& entry : std::filesystem::directory_iterator(work_.path())) std::filesystem::remove(entry);
        const auto fresh = run(call("", outputs));
        ASSERT_EQ(fresh.status, 0) << fresh.output;
        fresh_ = folder_state(work_);
        const auto old = run(call("-l chr1:1-3000", outputs));
        ASSERT_EQ(old.status, 0) << old.output;
        old_ = folder_state(work_);
        ASSERT_NE(old_, fresh_);
    }

    // `call` with its outputs in the work folder: by default two outputs and their indexes.
    std::string call(const std::string& options, const std::string& outputs = kVcfAndBed) const {
        return fmt::format("{} call truth.bam -r ref.fa --no-ml {} {}", kProgram, options,
                           fmt::format(fmt::runtime(outputs), work_.path().string()));
    }

    // Puts the old outputs back, and nothing else.
    void restore_old() const {
        for (const auto& entry : std::filesystem::directory_iterator(work_.path())) std::filesystem::remove(entry);
        for (const std::string& file : old_) {
            const std::size_t equals = file.find('=');
            test_support::write_file(work_.file(file.substr(0, equals)), file.substr(equals + 1));
        }
    }

    static test_support::CommandResult run(const std::string& command) { return run_script(data_->path(), command); }

    static TempDir* data_;
    TempDir work_;
    std::vector<std::string> fresh_;
    std::vector<std::string> old_;
};

TempDir* CommitFailures::data_ = nullptr;

TEST_F(CommitFailures, AStepThatFailsLeavesTheOldOutputsWithTheirIndexes) {
    const auto failing = [this](int step, int error) {
        return preloaded("FAIL_STEP", fmt::format("{} {}", step, error), FAIL_STEP_LIBRARY) + " " + call("");
    };
    // A run that fails no step says how many it counted.
    restore_old();
    const auto counted = run(failing(1000000, EIO));
    ASSERT_EQ(counted.status, 0) << counted.output;
    std::smatch found;
    ASSERT_TRUE(std::regex_search(counted.output, found, std::regex("fail_step: (\\d+) steps"))) << counted.output;
    const int steps = std::stoi(found[1]);
    // Four kept, two old indexes removed beside each output, two files renamed each.
    ASSERT_GE(steps, 12);
    for (const int error : {EPERM, EIO}) {
        int failed = 0;
        for (int step = 1; step <= steps; ++step) {
            restore_old();
            const auto result = run(failing(step, error));
            const std::vector<std::string> after = folder_state(work_);
            if (result.status == 0) {
                // A link the file system refuses is made up for by moving the file aside.
                EXPECT_EQ(after, fresh_) << "step " << step << " " << std::strerror(error);
                continue;
            }
            ++failed;
            EXPECT_EQ(result.status, 1) << "step " << step << "\n" << result.output;
            EXPECT_TRUE(contains(result.output, std::strerror(error))) << "step " << step << "\n" << result.output;
            EXPECT_EQ(after, old_) << "step " << step << " " << std::strerror(error) << "\n" << result.output;
        }
        EXPECT_GE(failed, 8) << std::strerror(error);
    }
}

// Once the new files are in place the run has succeeded: an old file's kept copy that cannot be removed is left and
// named, with the file it kept and the cause.
TEST_F(CommitFailures, AKeptOldFileThatCannotBeRemovedAfterTheCommitIsNamed) {
    restore_old();
    const auto result =
        run(preloaded("FAIL_STEP", fmt::format("hidden {}", EPERM), FAIL_STEP_LIBRARY) + " " + call(""));
    EXPECT_EQ(result.status, 0) << result.output;
    std::vector<std::string> outputs;
    std::vector<std::string> kept;
    for (const std::string& file : folder_state(work_)) {
        (file.starts_with(".meltova-") ? kept : outputs).push_back(file);
    }
    EXPECT_EQ(outputs, fresh_);
    ASSERT_EQ(kept.size(), old_.size()) << result.output;
    for (const std::string& file : kept) {
        const std::string name = file.substr(0, file.find('='));
        const std::string content = file.substr(file.find('=') + 1);
        // `.meltova-<pid>-<n>.x.vcf.gz` keeps the old `x.vcf.gz`.
        const std::string original = std::regex_replace(name, std::regex("^\\.meltova-\\d+-\\d+\\."), "");
        EXPECT_TRUE(std::find(old_.begin(), old_.end(), original + "=" + content) != old_.end()) << name;
        EXPECT_TRUE(contains(result.output, fmt::format("Could not remove `{}`, the copy of the replaced `{}`",
                                                        work_.file(name).string(), work_.file(original).string())))
            << name << "\n"
            << result.output;
    }
    EXPECT_TRUE(contains(result.output, std::strerror(EPERM))) << result.output;
}

// A written file is synced before the first step and the folder after the last: a failed sync fails the run as a
// failed step does, before anything changed or after every file was renamed.
TEST_F(CommitFailures, ASyncThatFailsLeavesTheOldOutputs) {
    struct Case {
        std::string setting;  // FAIL_STEP, less the error
        std::string outputs;  // as `call` takes them
        std::string output;   // the output the report names
        std::string synced;   // the start of the path that could not be synced, "{0}" for the work folder
    };
    const Case cases[] = {
        // The record stream, which the program writes itself.
        {"fdatasync", "-o '{0}/x.mpk.lz4'", "x.mpk.lz4", "{0}/.meltova-"},
        {"fsync", "-o '{0}/x.mpk.lz4'", "x.mpk.lz4", "{0}`"},
        // Two outputs of one folder, both renamed before the sync and both put back.
        {"fsync", kVcfAndBed, "x.vcf.gz", "{0}`"},
    };
    const std::string folder = work_.path().lexically_normal().string();
    for (const Case& test : cases) {
        ASSERT_NO_FATAL_FAILURE(make_states(test.outputs));
        for (const int error : {EIO, ENOSPC}) {
            restore_old();
            const std::string setting = fmt::format("{} {}", test.setting, error);
            const auto result = run(preloaded("FAIL_STEP", setting, FAIL_STEP_LIBRARY) + " " + call("", test.outputs));
            const std::string label = setting + " " + test.outputs + "\n" + result.output;
            EXPECT_EQ(result.status, 1) << label;
            EXPECT_TRUE(contains(
                result.output, fmt::format("Could not move the new `{}` into place", work_.file(test.output).string())))
                << label;
            EXPECT_TRUE(contains(result.output, "Could not sync `" + fmt::format(fmt::runtime(test.synced), folder)))
                << label;
            EXPECT_TRUE(contains(result.output, std::strerror(error))) << label;
            EXPECT_EQ(folder_state(work_), old_) << label;
        }
    }
}

TEST_F(CommitFailures, AnOutputThatMayNotBeReplacedLeavesTheOldOutputs) {
    if (run("chattr +i '" + work_.file("x.bed.gz").string() + "' 2>&1").status != 0) {
        GTEST_SKIP() << "this file system or user cannot make a file immutable (chattr +i)";
    }
    const auto result = run(call(""));
    run("chattr -i '" + work_.file("x.bed.gz").string() + "'");
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_TRUE(contains(result.output, "x.bed.gz`")) << result.output;
    EXPECT_EQ(folder_state(work_), old_) << result.output;
}

}  // namespace
}  // namespace meltova
