#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "support/command.hpp"
#include "support/temp_dir.hpp"
#include "support/text.hpp"

namespace meltova {

// Makes in `dir` what the suites that run every command read: a small simulated sample (ref.fa, truth.bam,
// truth.vcf.gz with their indexes), its calls made by the program (`MELTOVA_BINARY`) (calls.vcf.gz with calls.bed.gz,
// and calls.mpk.lz4), and three single forests for `ml pack` (cpg.mpk.lz4, denovo.mpk.lz4, others.mpk.lz4). A failed
// step fails the calling test.
void make_sample_with_calls(const std::filesystem::path& dir);

// The temporaries a run left in a folder.
std::vector<std::string> leftovers(const std::filesystem::path& folder);

// The names in a folder, sorted.
std::vector<std::string> names_in(const std::filesystem::path& folder);

// Runs a shell script in `folder` with CI=1 and NO_COLOR=1, its standard error captured with its output.
test_support::CommandResult run_script(const std::filesystem::path& folder, const std::string& script);

// The environment that preloads `library` into a command with `variable` set to `setting`, with AddressSanitizer
// told that its runtime does not come first: "VARIABLE='setting' LD_PRELOAD='library' ASAN_OPTIONS=...".
std::string preloaded(std::string_view variable, const std::string& setting, std::string_view library);

// A suite whose tests share one folder made by `make_sample_with_calls`.
class SampleWithCalls : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        data_ = new test_support::TempDir();
        make_sample_with_calls(data_->path());
    }
    static void TearDownTestSuite() {
        delete data_;
        data_ = nullptr;
    }

    static std::string dir() { return data_->path().string(); }
    // Runs a shell script in the data folder (`run_script`).
    static test_support::CommandResult run(const std::string& script) { return run_script(data_->path(), script); }

    inline static test_support::TempDir* data_ = nullptr;
};

using test_support::contains;
using test_support::occurrences;

}  // namespace meltova
