#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace meltova {

// Makes in `dir` what the suites that run every command read: a small simulated sample (ref.fa, truth.bam,
// truth.vcf.gz with their indexes), its calls made by the program (`MELTOVA_BINARY`) (calls.vcf.gz with calls.bed.gz,
// and calls.mpk.lz4), and three single forests for `ml pack` (cpg.mpk.lz4, denovo.mpk.lz4, others.mpk.lz4). A failed
// step fails the calling test.
void make_sample_with_calls(const std::filesystem::path& dir);

// The temporaries a run left in a folder.
std::vector<std::string> leftovers(const std::filesystem::path& folder);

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

    inline static test_support::TempDir* data_ = nullptr;
};

inline bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

}  // namespace meltova
