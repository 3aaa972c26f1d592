/*
 * Tests locate_scripts_dir, which chooses the R scripts directory from three sources: a named
 * directory, a scripts folder beside the executable, or one in the working directory. The fixture
 * builds empty bin/ and work/ folders in a temporary directory. search runs the lookup with debug
 * logging for meltova captured, so each test can check both the result or error chain and the log
 * lines. The executable and working directory are passed as Result values. Tests can therefore
 * pass an error in place of either one and see the search log a warning and go on.
 */
#include "mbias/scripts_dir.hpp"

#include <gtest/gtest.h>

#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace meltova::mbias {
namespace {

using Path = std::filesystem::path;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class ScriptsDirSearch : public ::testing::Test {
  protected:
    // The executable sits in bin/, the working directory is work/; neither has a scripts directory yet.
    ScriptsDirSearch() {
        std::filesystem::create_directories(dir_.file("bin"));
        std::filesystem::create_directories(dir_.file("work"));
    }

    // Only the directory of this path is used: the file is never created, and bin/scripts is the
    // candidate the log names.
    Path executable() const { return dir_.file("bin") / "meltova"; }
    Path work() const { return dir_.file("work"); }

    // found is an optional because it is assigned inside the capture callback. Dereferencing it
    // afterwards depends on captured_log having run that callback.
    Result<Path> search(const std::optional<std::string>& named, const Result<Path>& executable,
                        const Result<Path>& working_directory, std::string* log = nullptr) {
        std::optional<Result<Path>> found;
        const std::string lines = test_support::captured_log(
            "meltova=debug", [&] { found = locate_scripts_dir(named, executable, working_directory); });
        // log is optional output. A null pointer drops the captured text, and a caller's string is
        // overwritten on each call.
        if (log != nullptr) *log = lines;
        return std::move(*found);
    }

    test_support::TempDir dir_;
};

TEST_F(ScriptsDirSearch, TakesANamedDirectoryThatExistsAndRefusesOneThatDoesNot) {
    // The temporary root exists, so naming it returns that same path unchanged.
    auto named = search(dir_.path().string(), executable(), work());
    ASSERT_TRUE(named.ok()) << named.error().one_line();
    EXPECT_EQ(*named, dir_.path());

    // The named directory wins even when a scripts directory lies beside the executable.
    std::filesystem::create_directories(dir_.file("bin") / "scripts");
    // "gone" is never created. Although bin/scripts now exists, the search fails instead of
    // falling back, and the chain ends with the given path.
    const std::string missing = dir_.file("gone").string();
    auto refused = search(missing, executable(), work());
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().chain(), (std::vector<std::string>{"Failed to find R scripts directory",
                                                                 "Given R script directory not found: " + missing}));
}

TEST_F(ScriptsDirSearch, TriesBesideTheExecutableFirstThenTheWorkingDirectory) {
    // Only work/scripts exists. The beside-executable candidate is tried first and logged at debug
    // level as missing, then the working-directory one is returned.
    std::filesystem::create_directories(work() / "scripts");
    std::string log;
    auto found = search(std::nullopt, executable(), work(), &log);
    ASSERT_TRUE(found.ok()) << found.error().one_line();
    EXPECT_EQ(*found, work() / "scripts");
    EXPECT_TRUE(contains(log, "DEBUG meltova::mbias: Scripts directory not found path=\"" +
                                  (dir_.file("bin") / "scripts").string() + "\""))
        << log;

    // Once bin/scripts exists it wins. log is overwritten by this second search, so the check
    // below covers only this run.
    std::filesystem::create_directories(dir_.file("bin") / "scripts");
    found = search(std::nullopt, executable(), work(), &log);
    ASSERT_TRUE(found.ok()) << found.error().one_line();
    EXPECT_EQ(*found, dir_.file("bin") / "scripts");
    EXPECT_FALSE(contains(log, "Scripts directory not found")) << log;
}

TEST_F(ScriptsDirSearch, ListsTheCandidatesTriedWhenNoneExists) {
    std::string log;
    auto none = search(std::nullopt, executable(), work(), &log);
    ASSERT_FALSE(none.ok());
    const std::string beside = (dir_.file("bin") / "scripts").string();
    const std::string in_work = (work() / "scripts").string();
    // Candidates appear in the order tried, beside the executable first, then the working
    // directory.
    EXPECT_EQ(none.error().chain(),
              (std::vector<std::string>{"Failed to find R scripts directory",
                                        "Could not find R scripts directory. Tried the following paths: [\"" + beside +
                                            "\", \"" + in_work + "\"]"}));
    // The failure carries exactly one section, a suggestion naming both ways to set the directory.
    ASSERT_EQ(none.error().sections().size(), 1u);
    EXPECT_EQ(none.error().sections()[0].kind, Report::SectionKind::Suggestion);
    EXPECT_EQ(none.error().sections()[0].text,
              "You can set the R script directory using the --r-script-dir option or the R_SCRIPT_DIR environment "
              "variable.");
    EXPECT_TRUE(contains(log, "Scripts directory not found path=\"" + beside + "\"")) << log;
    EXPECT_TRUE(contains(log, "Scripts directory not found path=\"" + in_work + "\"")) << log;
}

TEST_F(ScriptsDirSearch, WarnsAboutACandidateThatCannotBeFormedAndGoesOn) {
    std::filesystem::create_directories(work() / "scripts");
    // Each case breaks only the executable candidate: an errno error in place of its path, and the
    // root path, for which the lookup reports no parent directory. work/scripts still exists, so
    // every search succeeds and logs a warning.
    const struct {
        Result<Path> executable;
        std::string warning;
    } cases[] = {
        {Report::from_errno(ENOENT),
         "WARN meltova::mbias: Error checking scripts directory error=Failed to find scripts directory next to "
         "executable: Could not find path of current executable: No such file or directory (os error 2)"},
        {Path("/"),
         "WARN meltova::mbias: Error checking scripts directory error=Failed to find scripts directory next to "
         "executable: Could not determine parent directory of executable"},
    };
    for (const auto& c : cases) {
        std::string log;
        auto found = search(std::nullopt, c.executable, work(), &log);
        ASSERT_TRUE(found.ok()) << found.error().one_line();
        EXPECT_EQ(*found, work() / "scripts");
        EXPECT_TRUE(contains(log, c.warning)) << log;
    }

    std::string log;
    // Both inputs are errors, so no candidate can be formed and the tried list prints as empty
    // brackets. The working-directory failure is logged as a warning with its errno text.
    auto none = search(std::nullopt, Report::from_errno(ENOENT), Report::from_errno(EACCES), &log);
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().root_cause(), "Could not find R scripts directory. Tried the following paths: []");
    EXPECT_TRUE(contains(log,
                         "error=Failed to find scripts directory in current working directory: Could not get "
                         "current working directory: Permission denied (os error 13)"))
        << log;
}

}  // namespace
}  // namespace meltova::mbias
