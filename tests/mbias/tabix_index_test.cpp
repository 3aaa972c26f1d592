/*
 * Tests the tabix index step. tabix_index_path forms the .tbi name, and ensure_tabix_index_exists
 * builds the index only when it is missing, running the given tabix program with a bed preset. The
 * fixture writes a three-row BED and compresses it with the installed bgzip. Most tests put a
 * recorder script from stand_ins in place of tabix, so they can see its arguments and choose its
 * exit code, a signal, or whether it leaves an index behind. Failures are checked through the
 * report's cause chain and its note and suggestion sections.
 */
#include "mbias/tabix_index.hpp"

#include <cstdlib>

#include <gtest/gtest.h>

#include "stand_ins.hpp"
#include "support/command.hpp"
#include "support/files.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace meltova::mbias {
namespace {

using Path = std::filesystem::path;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Keeps the text of each section of the given kind, in report order.
std::vector<std::string> section_texts(const Report& report, Report::SectionKind kind) {
    std::vector<std::string> texts;
    for (const auto& section : report.sections()) {
        if (section.kind == kind) texts.push_back(section.text);
    }
    return texts;
}

TEST(TabixIndexPath, AppendsTbiToTheFileName) {
    // The .tbi suffix is appended to the whole file name, keeping any earlier extension and the
    // directory, spaces included.
    EXPECT_EQ(tabix_index_path("reads.bed.gz"), Path("reads.bed.gz.tbi"));
    EXPECT_EQ(tabix_index_path("/data/run 1/reads.bed"), Path("/data/run 1/reads.bed.tbi"));
    // Paths with no file name, such as the empty path, the root or a path ending in "..", give no
    // index path.
    for (const char* nameless : {"", "/", "..", "data/.."}) EXPECT_FALSE(tabix_index_path(nameless)) << nameless;
}

class TabixIndex : public ::testing::Test {
  protected:
    TabixIndex() {
        // Three rows over two contigs: read1 covers 10-20 and read2 covers 15-40 on chr1, and
        // read3 is on chr2.
        test_support::write_file(bed_, "chr1\t10\t20\tread1\nchr1\t15\t40\tread2\nchr2\t5\t9\tread3\n");
        EXPECT_EQ(test_support::run_command("bgzip -f '" + bed_.string() + "'").status, 0);
        // bgzip replaces the file with a .gz one, so bed_ and index_ follow the compressed name.
        bed_ += ".gz";
        index_ = Path(bed_.string() + ".tbi");
    }

    // Runs the index step with the log captured at info level.
    Status ensure(const Path& bed, const std::string& tabix, std::string* log = nullptr) {
        // The Status is assigned inside the capture callback and read after it, so it lives in an
        // optional.
        std::optional<Status> status;
        const std::string lines =
            test_support::captured_log("info", [&] { status = ensure_tabix_index_exists(bed, tabix); });
        if (log != nullptr) *log = lines;
        return std::move(*status);
    }

    test_support::TempDir dir_;
    // bed_ can use dir_ here because members are initialised in declaration order and dir_ is
    // declared first.
    Path bed_ = dir_.file("reads.bed");
    Path index_;
    Path tabix_ = dir_.file("tabix-stand-in");
    Path record_ = dir_.file("tabix-args");
};

TEST_F(TabixIndex, LeavesAnExistingIndexAlone) {
    test_support::write_file(index_, "already here");
    testing::write_recorder(tabix_, record_);
    std::string log;
    EXPECT_TRUE(ensure(bed_, tabix_.string(), &log).ok());
    EXPECT_FALSE(std::filesystem::exists(record_));
    EXPECT_EQ(log, "");
    EXPECT_EQ(test_support::read_file(index_), "already here");
}

TEST_F(TabixIndex, BuildsAMissingIndexWithTheInstalledTabix) {
    std::string log;
    const Status status = ensure(bed_, "tabix", &log);
    ASSERT_TRUE(status.ok()) << status.error().one_line();
    EXPECT_TRUE(contains(log, "INFO meltova::mbias: Created tabix index file path=\"" + index_.string() + "\"")) << log;
    // Querying chr1:30-35 with the new index returns only read2, which spans 15-40. read1 ends at
    // 20 and read3 is on chr2.
    const auto query = test_support::run_command("tabix '" + bed_.string() + "' chr1:30-35");
    EXPECT_EQ(query.status, 0);
    EXPECT_EQ(query.output, "chr1\t15\t40\tread2\n");
}

TEST_F(TabixIndex, RunsTheGivenProgramWithPresetAndPath) {
    testing::write_recorder(tabix_, record_, 0, "touch \"$3.tbi\"");
    const Status status = ensure(bed_, tabix_.string());
    ASSERT_TRUE(status.ok()) << status.error().one_line();
    EXPECT_EQ(testing::recorded_arguments(record_), (std::vector<std::string>{"-p", "bed", bed_.string()}));
    EXPECT_TRUE(std::filesystem::exists(index_));
}

TEST_F(TabixIndex, ReportsAFailedOrIncompleteRun) {
    const struct {
        int exit_code;
        std::string body;
        std::string cause;
    } cases[] = {
        {1, "", "Tabix exited with status: exit status: 1"},
        {0, "kill -TERM $$", "Tabix exited with status: signal: 15 (SIGTERM)"},
        {0, "", "Tabix index file not found after creating it: \"" + index_.string() + "\""},
    };
    for (const auto& c : cases) {
        testing::write_recorder(tabix_, record_, c.exit_code, c.body);
        const Status status = ensure(bed_, tabix_.string());
        ASSERT_FALSE(status.ok()) << c.cause;
        EXPECT_EQ(status.error().chain(), (std::vector<std::string>{"Failed to create tabix index file", c.cause}));
        // None of these failures carries a note or suggestion section.
        EXPECT_TRUE(status.error().sections().empty());
    }
}

TEST_F(TabixIndex, ReportsAProgramThatCannotStartWithANoteForAGivenPath) {
    // The fixture never creates bin/, so this program cannot start.
    const std::string missing = dir_.file("bin/tabix").string();
    const Status given = ensure(bed_, missing);
    ASSERT_FALSE(given.ok());
    EXPECT_EQ(given.error().chain(), (std::vector<std::string>{"Failed to create tabix index file",
                                                               "Failed to execute `tabix` to create index",
                                                               "No such file or directory (os error 2)"}));
    EXPECT_EQ(section_texts(given.error(), Report::SectionKind::Note),
              (std::vector<std::string>{"Using executable at `" + missing + "`"}));
    EXPECT_EQ(section_texts(given.error(), Report::SectionKind::Suggestion),
              (std::vector<std::string>{"Make sure tabix is installed and in your PATH"}));

    // The default name, looked up in a search path without tabix: the same report without the note.
    const std::string path = std::getenv("PATH");
    ::setenv("PATH", dir_.path().c_str(), 1);
    const Status by_default = ensure(bed_, "tabix");
    ::setenv("PATH", path.c_str(), 1);
    ASSERT_FALSE(by_default.ok());
    EXPECT_EQ(by_default.error().chain(), given.error().chain());
    EXPECT_TRUE(section_texts(by_default.error(), Report::SectionKind::Note).empty());
    EXPECT_EQ(section_texts(by_default.error(), Report::SectionKind::Suggestion),
              (std::vector<std::string>{"Make sure tabix is installed and in your PATH"}));
}

TEST_F(TabixIndex, RefusesAPathWithoutAFileName) {
    // Appending ".." leaves the path with no file name, so the step fails before running any
    // program.
    const Status status = ensure(Path(dir_.path().string() + "/.."), "tabix");
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().chain(),
              (std::vector<std::string>{"Failed to create tabix index file", "Failed to get file name from BED file"}));
    EXPECT_EQ(section_texts(status.error(), Report::SectionKind::Note),
              (std::vector<std::string>{"Make sure the BED file exists and is accessible"}));
}

}  // namespace
}  // namespace meltova::mbias
