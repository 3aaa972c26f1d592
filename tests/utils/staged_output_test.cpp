#include "utils/staged_output.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/device.hpp"

namespace meltova {
namespace {

class StagedOutputTest : public ::testing::Test {
  protected:
    StagedOutputTest() {
        std::string pattern = (std::filesystem::temp_directory_path() / "staged-XXXXXX").string();
        dir_ = ::mkdtemp(pattern.data());
    }
    ~StagedOutputTest() override { std::filesystem::remove_all(dir_); }

    std::string file(const std::string& name) const { return (dir_ / name).string(); }
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
            found.push_back(entry.path().filename().string());
        }
        std::sort(found.begin(), found.end());
        return found;
    }
    static void write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }
    static std::string read(const std::string& path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::filesystem::path dir_;
};

TEST_F(StagedOutputTest, RenamesTheDataAndItsCompanionsOnlyOnCommit) {
    write(file("out.bed.gz"), "old");
    auto staged = StagedOutput::create(file("out.bed.gz"));
    ASSERT_TRUE(staged.ok()) << staged.error().one_line();
    EXPECT_TRUE(staged->staged());
    EXPECT_EQ(std::filesystem::path(staged->path()).parent_path(), dir_);
    EXPECT_TRUE(staged->path().ends_with("out.bed.gz"));
    write(staged->path(), "new");
    auto index = staged->companion(".tbi");
    ASSERT_TRUE(index.ok());
    EXPECT_EQ(*index, staged->path() + ".tbi");
    write(*index, "index");
    EXPECT_EQ(read(file("out.bed.gz")), "old");
    ASSERT_TRUE(staged->commit().ok());
    EXPECT_EQ(names(), (std::vector<std::string>{"out.bed.gz", "out.bed.gz.tbi"}));
    EXPECT_EQ(read(file("out.bed.gz")), "new");
    EXPECT_EQ(read(file("out.bed.gz.tbi")), "index");
}

TEST_F(StagedOutputTest, RemovesItsTemporaryFilesWhenDroppedOrMovedOver) {
    {
        auto staged = StagedOutput::create(file("a.vcf"));
        ASSERT_TRUE(staged.ok());
        write(staged->path(), "partial");
        write(*staged->companion(".csi"), "partial");
        StagedOutput moved = std::move(*staged);
        auto other = StagedOutput::create(file("b.vcf"));
        ASSERT_TRUE(other.ok());
        write(other->path(), "partial");
        moved = std::move(*other);
        EXPECT_EQ(names().size(), 1U);
    }
    EXPECT_EQ(names(), std::vector<std::string>());
}

TEST_F(StagedOutputTest, WritesStandardOutputAndSpecialFilesDirectly) {
    const test_support::Device null(test_support::DeviceKind::Null);
    SKIP_WITHOUT_DEVICE(null);
    for (const std::string path : {std::string("-"), null.path()}) {
        auto staged = StagedOutput::create(path);
        ASSERT_TRUE(staged.ok());
        EXPECT_FALSE(staged->staged());
        EXPECT_EQ(staged->path(), path);
        EXPECT_TRUE(staged->commit().ok());
    }
}

TEST_F(StagedOutputTest, ACommitThatCannotRenameFails) {
    auto staged = StagedOutput::create(file("never-written.vcf"));
    ASSERT_TRUE(staged.ok());
    const Status committed = staged->commit();
    ASSERT_FALSE(committed.ok());
    EXPECT_TRUE(committed.error().message().starts_with("Could not rename")) << committed.error().one_line();
}

}  // namespace
}  // namespace meltova
