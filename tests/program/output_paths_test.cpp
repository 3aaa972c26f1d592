// Every output option of every command, pointed at a FIFO, a device node, a link to a file in another folder and a
// link to nothing yet: the node stays a node, the FIFO a FIFO and the link a link, the data goes through or to the
// file the link names, and no temporary file is left anywhere. Then the rest of the output contract: outputs that are
// inputs, checks that fail a run before anything is renamed, and temporaries removed on terminating signals.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "support/command.hpp"
#include "support/files.hpp"
#include "support/simulated_sample.hpp"
#include "support/temp_dir.hpp"
#include "tests/pack/forest_files.hpp"

namespace meltova {
namespace {

using test_support::read_file;
using test_support::run_command;
using test_support::StandardError;
using test_support::TempDir;

const std::string kProgram = MELTOVA_BINARY;
constexpr std::string_view kNoIndexWarning = "no index is written beside it";

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

std::size_t count(const std::string& text, std::string_view part) {
    std::size_t found = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++found;
    return found;
}

// The temporaries a run left in a folder.
std::vector<std::string> leftovers(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(".meltova-")) names.push_back(name);
    }
    return names;
}

// A small simulated sample with its calls in every format, and three single forests for `ml pack`.
class OutputPaths : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        data_ = new TempDir();
        pack_test::write_forest(data_->file("cpg.mpk.lz4"), pack_test::cpg_forest());
        pack_test::write_forest(data_->file("denovo.mpk.lz4"), pack_test::denovo_forest());
        pack_test::write_forest(data_->file("others.mpk.lz4"), pack_test::others_forest());
        const auto simulated = test_support::simulate_sample(
            data_->path(), "--genome-size 24000 --contigs 2 --snv-rate 0.02 --seed 5 --threads 2");
        ASSERT_EQ(simulated.status, 0) << simulated.output;
        const auto made = run_command("cd '" + dir() + "' && " + kProgram +
                                          " call truth.bam -r ref.fa --no-ml -o calls.vcf.gz --bed calls.bed.gz && " +
                                          kProgram + " call truth.bam -r ref.fa --no-ml -o calls.mpk.lz4",
                                      StandardError::Capture);
        ASSERT_EQ(made.status, 0) << made.output;
    }
    static void TearDownTestSuite() {
        delete data_;
        data_ = nullptr;
    }

    static std::string dir() { return data_->path().string(); }

    // Runs a shell script in the data folder with the program's log captured.
    static test_support::CommandResult run(const std::string& script) {
        return run_command("cd '" + dir() + "' && export CI=1 NO_COLOR=1 && { " + script + "\n}",
                           StandardError::Capture);
    }

    static TempDir* data_;
};

TempDir* OutputPaths::data_ = nullptr;

// One output option: the arguments with "{}" for the output path, a file name of the right format, and the index
// written beside a regular file.
struct OutputOption {
    std::string arguments;
    std::string name;
    std::string index;
};

// Every output option of every command that writes files.
std::vector<OutputOption> output_options(const std::string& scratch) {
    const std::string call = "call truth.bam -r ref.fa --no-ml -@ 2 ";
    return {
        {call + "-o {}", "calls.vcf.gz", ".tbi"},
        {call + "-o {}", "calls.bcf", ".csi"},
        {call + "-o {}", "calls.mpk.lz4", ""},
        {call + "-o " + scratch + "/calls.vcf --bed {}", "calls.bed.gz", ".tbi"},
        {"per-read truth.bam -r ref.fa -@ 2 --calls calls.bed.gz --bed {}", "reads.bed.gz", ".tbi"},
        {"bam standard truth.bam -r ref.fa calls.bed.gz -@ 2 -o {}", "tagged.bam", ""},
        {"bam legacy truth.bam -r ref.fa calls.bed.gz -@ 2 -o {}", "legacy.bam", ""},
        {"convert -i calls.mpk.lz4 -o {}", "converted.bcf", ""},
        {"convert -i calls.vcf.gz -o {}", "converted.bed", ""},
        {"view calls.mpk.lz4 -o {}", "records.jsonl", ""},
        {"ml train -r ref.fa truth.bam truth.vcf.gz --n-trees 2 -@ 2 -o {}", "trained.mpk.lz4", ""},
        {"ml pack cpg.mpk.lz4 denovo.mpk.lz4 others.mpk.lz4 -o {}", "packed.mpk.lz4", ""},
        {"verify calls.vcf.gz --truth truth.vcf.gz --output-json {}", "report.json", ""},
        {"verify calls.vcf.gz --truth truth.vcf.gz --output-html {}", "report.html", ""},
        {"internal cli-docs {}", "cli.md", ""},
        {"internal vcf-docs {}", "vcf.md", ""},
    };
}

enum class Kind { Fifo, Device, LinkToFile, DanglingLink };

class OutputKinds : public OutputPaths, public ::testing::WithParamInterface<Kind> {};

TEST_P(OutputKinds, AreWrittenThroughAndKeptAsTheyWere) {
    const Kind kind = GetParam();
    if (kind == Kind::Device && ::geteuid() != 0) GTEST_SKIP() << "making a device node with mknod needs root";
    const TempDir scratch;
    for (const OutputOption& option : output_options(scratch.path().string())) {
        const TempDir work;
        const TempDir other;
        const std::filesystem::path path = work.file(option.name);
        const std::filesystem::path target = other.file(option.name);
        const std::string command = kProgram + " " + fmt::format(fmt::runtime(option.arguments), path.string());
        const std::string label = option.arguments + " " + option.name;
        std::string script = command;
        std::filesystem::path link_target;
        dev_t device = 0;
        switch (kind) {
            case Kind::Fifo:
                ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
                // A reader that gives up after a while, so that a run that never opens the FIFO cannot hang the test.
                script =
                    fmt::format("timeout 120 cat '{}' > '{}' & reader=$!; {}; status=$?; wait $reader; exit $status",
                                path.string(), other.file("captured").string(), command);
                break;
            case Kind::Device:
                ASSERT_EQ(::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0) << "a private null device";
                device = makedev(1, 3);
                break;
            case Kind::LinkToFile:
                test_support::write_file(target, "old");
                link_target = std::filesystem::path("..") / other.path().filename() / option.name;
                std::filesystem::create_symlink(link_target, path);
                break;
            case Kind::DanglingLink:
                link_target = target;
                std::filesystem::create_symlink(link_target, path);
                break;
        }

        const auto result = run(script);
        EXPECT_EQ(result.status, 0) << label << "\n" << result.output;
        EXPECT_EQ(leftovers(work.path()), std::vector<std::string>()) << label;
        EXPECT_EQ(leftovers(other.path()), std::vector<std::string>()) << label;
        struct stat info {};
        ASSERT_EQ(::lstat(path.c_str(), &info), 0) << label;
        switch (kind) {
            case Kind::Fifo:
            case Kind::Device: {
                EXPECT_TRUE(kind == Kind::Fifo ? S_ISFIFO(info.st_mode) : S_ISCHR(info.st_mode)) << label;
                if (kind == Kind::Device) EXPECT_EQ(info.st_rdev, device) << label;
                if (kind == Kind::Fifo) EXPECT_FALSE(read_file(other.file("captured")).empty()) << label;
                const std::size_t warnings = option.index.empty() ? 0 : 1;
                EXPECT_EQ(count(result.output, kNoIndexWarning), warnings) << label << "\n" << result.output;
                if (!option.index.empty()) EXPECT_FALSE(std::filesystem::exists(path.string() + option.index));
                break;
            }
            case Kind::LinkToFile:
            case Kind::DanglingLink: {
                EXPECT_TRUE(S_ISLNK(info.st_mode)) << label;
                EXPECT_EQ(std::filesystem::read_symlink(path), link_target) << label;
                EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(target))) << label;
                const std::string data = read_file(target);
                EXPECT_FALSE(data.empty() || data == "old") << label;
                if (!option.index.empty()) {
                    EXPECT_TRUE(std::filesystem::is_regular_file(target.string() + option.index)) << label;
                    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path.string() + option.index)))
                        << label;
                }
                break;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Outputs, OutputKinds,
                         ::testing::Values(Kind::Fifo, Kind::Device, Kind::LinkToFile, Kind::DanglingLink),
                         [](const ::testing::TestParamInfo<Kind>& info) -> std::string {
                             switch (info.param) {
                                 case Kind::Fifo:
                                     return "Fifo";
                                 case Kind::Device:
                                     return "DeviceNode";
                                 case Kind::LinkToFile:
                                     return "LinkToAFileInAnotherFolder";
                                 case Kind::DanglingLink:
                                     return "DanglingLink";
                             }
                             return "";
                         });

TEST_F(OutputPaths, AnOutputThatIsAnInputOrItsIndexIsRefusedBeforeAnythingIsOpened) {
    const TempDir work;
    ASSERT_EQ(run("cp truth.bam truth.bam.bai ref.fa ref.fa.fai calls.mpk.lz4 calls.vcf.gz calls.vcf.gz.tbi "
                  "calls.bed.gz calls.bed.gz.tbi truth.vcf.gz truth.vcf.gz.csi cpg.mpk.lz4 denovo.mpk.lz4 "
                  "others.mpk.lz4 '" +
                  work.path().string() + "'")
                  .status,
              0);
    const std::string cases[] = {
        "call truth.bam -r ref.fa --no-ml -o truth.bam.bai",
        "call truth.bam -r ref.fa --no-ml -o calls.vcf.gz --bed ref.fa.fai",
        "per-read truth.bam -r ref.fa --calls calls.bed.gz --bed calls.bed.gz.tbi",
        "bam standard truth.bam -r ref.fa calls.bed.gz -o ./truth.bam.bai",
        "convert -i calls.vcf.gz -F bcf -o calls.vcf.gz.tbi",
        "view calls.mpk.lz4 -o calls.mpk.lz4",
        "ml train -r ref.fa truth.bam truth.vcf.gz --n-trees 2 -o truth.vcf.gz.csi",
        "ml pack cpg.mpk.lz4 denovo.mpk.lz4 others.mpk.lz4 -o denovo.mpk.lz4",
        "verify calls.vcf.gz --truth truth.vcf.gz --output-html calls.vcf.gz.tbi",
    };
    const std::string before = read_file(work.file("calls.vcf.gz.tbi")) + read_file(work.file("truth.bam.bai")) +
                               read_file(work.file("calls.mpk.lz4")) + read_file(work.file("truth.vcf.gz.csi")) +
                               read_file(work.file("denovo.mpk.lz4")) + read_file(work.file("ref.fa.fai")) +
                               read_file(work.file("calls.bed.gz.tbi"));
    for (const std::string& arguments : cases) {
        const auto result = run("cd '" + work.path().string() + "' && " + kProgram + " " + arguments);
        EXPECT_EQ(result.status, 1) << arguments << "\n" << result.output;
        EXPECT_TRUE(contains(result.output, "Input and output are the same file")) << result.output;
    }
    EXPECT_EQ(read_file(work.file("calls.vcf.gz.tbi")) + read_file(work.file("truth.bam.bai")) +
                  read_file(work.file("calls.mpk.lz4")) + read_file(work.file("truth.vcf.gz.csi")) +
                  read_file(work.file("denovo.mpk.lz4")) + read_file(work.file("ref.fa.fai")) +
                  read_file(work.file("calls.bed.gz.tbi")),
              before);
    EXPECT_EQ(leftovers(work.path()), std::vector<std::string>());
}

TEST_F(OutputPaths, APerReadRunWithNoReadKeepsTheOldOutputAndIndex) {
    const TempDir work;
    const std::filesystem::path output = work.file("reads.bed.gz");
    test_support::write_file(output, "old");
    test_support::write_file(output.string() + ".tbi", "old index");
    const auto result = run(kProgram + " per-read truth.bam -r ref.fa -w 10 --bed '" + output.string() + "'");
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_TRUE(contains(result.output, "No read was written")) << result.output;
    EXPECT_EQ(read_file(output), "old");
    EXPECT_EQ(read_file(output.string() + ".tbi"), "old index");
    EXPECT_EQ(leftovers(work.path()), std::vector<std::string>());
}

TEST_F(OutputPaths, ABrokenPipeRemovesTheTemporariesOfTheOtherOutputs) {
    const TempDir work;
    const auto result =
        run("{ " + kProgram + " call truth.bam -r ref.fa --no-ml --all -o - --bed '" +
            work.file("calls.bed.gz").string() + "'; echo \"status=$?\" >&2; } | head -c 100 > /dev/null");
    EXPECT_TRUE(contains(result.output, fmt::format("status={}", 128 + SIGPIPE))) << result.output;
    EXPECT_FALSE(std::filesystem::exists(work.file("calls.bed.gz")));
    EXPECT_EQ(leftovers(work.path()), std::vector<std::string>());
}

TEST_F(OutputPaths, HangupAndQuitRemoveTheTemporaries) {
    for (const int signal_number : {SIGHUP, SIGQUIT, SIGINT, SIGTERM}) {
        const TempDir work;
        // The BED output is a FIFO nobody reads: the run waits there with its VCF staged.
        ASSERT_EQ(::mkfifo(work.file("calls.bed").c_str(), 0644), 0);
        const std::string script = fmt::format(
            "ulimit -c 0; {} call truth.bam -r ref.fa --no-ml -o '{}' --bed '{}' & run=$!; "
            "for i in $(seq 600); do ls -A '{}' | grep -q '^\\.meltova-' && break; sleep 0.05; done; "
            "ls -A '{}'; kill -{} $run; wait $run",
            kProgram, work.file("calls.vcf.gz").string(), work.file("calls.bed").string(), work.path().string(),
            work.path().string(), signal_number);
        const auto result = run(script);
        EXPECT_EQ(result.status, 128 + signal_number) << result.output;
        EXPECT_TRUE(contains(result.output, ".meltova-")) << "the run staged no VCF before the signal\n"
                                                          << result.output;
        EXPECT_EQ(leftovers(work.path()), std::vector<std::string>()) << signal_number;
        EXPECT_FALSE(std::filesystem::exists(work.file("calls.vcf.gz"))) << signal_number;
    }
}

}  // namespace
}  // namespace meltova
