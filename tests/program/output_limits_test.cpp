// Every output option of every command at the file system's limits: a name or a path too long, for the output or
// the index beside it, is refused before the work and before anything reaches standard output; a legal path as long
// as the path limit allows is written with its index, its temporary shortened to fit; and the errors name the path as
// typed, never a temporary. A name that htslib would read as a file and its index is refused too.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "support/command.hpp"
#include "support/deep_folder.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "tests/program/sample_with_calls.hpp"

namespace meltova {
namespace {

using test_support::make_deep_folder;
using test_support::read_file;
using test_support::run_command;
using test_support::StandardError;
using test_support::TempDir;

const std::string kProgram = MELTOVA_BINARY;
// The path lengths of the checks: a legal output path, and the limit of a path without its closing NUL.
constexpr std::size_t kLegalPath = 4085;
constexpr std::size_t kLongestPath = 4095;

// One output option: the arguments with "{}" for the output path, the end of a file name of the right format, the
// index written beside a regular file, a real client's command that reads the written file at "{}" (none for
// formats without one), and the suffix of the path at which a folder makes the run fail (none for `ml train`,
// whose output may name a folder).
struct OutputOption {
    std::string arguments;
    std::string extension;
    std::string index;
    std::string client;
    std::optional<std::string> blocked;
};

std::vector<OutputOption> output_options(const std::string& scratch) {
    const std::string call = "call truth.bam -r ref.fa --no-ml -@ 2 ";
    const std::string json = "/usr/bin/python3 -c 'import json, sys; json.load(open(sys.argv[1]))' '{}'";
    const std::string json_lines =
        "/usr/bin/python3 -c 'import json, sys; [json.loads(line) for line in open(sys.argv[1])]' '{}'";
    return {
        {call + "-o {}", ".vcf.gz", ".tbi", "bcftools index -n '{}'", ".tbi"},
        {call + "-o {}", ".bcf", ".csi", "bcftools index -n '{}'", ".csi"},
        {call + "-o {}", ".mpk.lz4", "", "", ""},
        {call + "-o " + scratch + "/calls.vcf --bed {}", ".bed.gz", ".tbi", "tabix -l '{}'", ".tbi"},
        {"per-read truth.bam -r ref.fa -@ 2 --calls calls.bed.gz --bed {}", ".bed.gz", ".tbi", "tabix -l '{}'", ".tbi"},
        {"bam standard truth.bam -r ref.fa calls.bed.gz -@ 2 -o {}", ".bam", "", "samtools quickcheck '{}'", ".bai"},
        {"bam legacy truth.bam -r ref.fa calls.bed.gz -@ 2 -o {}", ".bam", "", "samtools quickcheck '{}'", ".bai"},
        {"convert -i calls.mpk.lz4 -o {}", ".bcf", "", "bcftools view -h '{}'", ""},
        {"convert -i calls.vcf.gz -o {}", ".bed.gz", ".tbi", "tabix -l '{}'", ".tbi"},
        {"view calls.mpk.lz4 -o {}", ".jsonl", "", json_lines, ""},
        {"ml train -r ref.fa truth.bam truth.vcf.gz --n-trees 2 -@ 2 -o {}", ".mpk.lz4", "", "", std::nullopt},
        {"ml pack cpg.mpk.lz4 denovo.mpk.lz4 others.mpk.lz4 -o {}", ".mpk.lz4", "", "", ""},
        {"verify calls.vcf.gz --truth truth.vcf.gz --output-json {}", ".json", "", json, ""},
        {"verify calls.vcf.gz --truth truth.vcf.gz --output-html {}", ".html", "", "", ""},
        {"internal cli-docs {}", ".md", "", "", ""},
        {"internal vcf-docs {}", ".md", "", "", ""},
    };
}

// What a run gave.
struct Outcome {
    int status;
    std::string output;  // standard output
    std::string log;     // standard error
};

// A small simulated sample with its calls, and three single forests for `ml pack`.
class OutputLimits : public SampleWithCalls {
  protected:
    // Runs one output option in the data folder with `path` for its output.
    static Outcome run(const OutputOption& option, const std::string& path) {
        const TempDir logs;
        const std::filesystem::path log = logs.file("log");
        const std::string command = kProgram + " " + fmt::format(fmt::runtime(option.arguments), path);
        const auto result = run_command(
            fmt::format("{{ cd '{}' && export CI=1 NO_COLOR=1 && {} 2> '{}'; }}", dir(), command, log.string()),
            StandardError::Discard);
        return {result.status, result.output, read_file(log)};
    }
};

// Nothing of the work ran: no line of its log, and nothing on standard output.
void expect_nothing_ran(const Outcome& result) {
    EXPECT_EQ(result.status, 1) << result.log;
    EXPECT_EQ(result.output, "");
    EXPECT_FALSE(contains(result.log, " INFO ")) << result.log;
}

// As `expect_nothing_ran`, for a name or path too long, with the error naming `named`.
void expect_refused_before_the_work(const Outcome& result, const std::string& named) {
    expect_nothing_ran(result);
    EXPECT_TRUE(contains(result.log, "File name too long")) << result.log;
    EXPECT_TRUE(contains(result.log, "`" + named + "`")) << result.log;
}

TEST_F(OutputLimits, NamesLongerThanTheFolderAllowsAreRefusedBeforeTheWorkAndBeforeStandardOutput) {
    const TempDir scratch;
    for (const OutputOption& option : output_options(scratch.path().string())) {
        // A name of 256 bytes and, with an index written beside it, a name whose index has 256 bytes.
        std::vector<std::size_t> lengths = {256};
        if (!option.index.empty()) lengths.push_back(256 - option.index.size());
        for (const std::size_t length : lengths) {
            SCOPED_TRACE(option.arguments + " " + option.extension + " " + std::to_string(length));
            const TempDir work;
            const std::string path = work.file(std::string(length - option.extension.size(), 'n') + option.extension);
            const Outcome result = run(option, path);
            expect_refused_before_the_work(result, length == 256 ? path : path + option.index);
            EXPECT_EQ(names_in(work.path()), std::vector<std::string>());
        }
    }
}

TEST_F(OutputLimits, ALegalPathAsLongAsThePathLimitAllowsIsWrittenAndItsErrorsNameIt) {
    const TempDir scratch;
    constexpr std::size_t kNameLength = 100;
    for (const OutputOption& option : output_options(scratch.path().string())) {
        SCOPED_TRACE(option.arguments + " " + option.extension);
        const TempDir work;
        const std::filesystem::path folder = make_deep_folder(work.path(), kLegalPath - kNameLength - 1);
        const std::string path =
            (folder / (std::string(kNameLength - option.extension.size(), 'w') + option.extension)).string();
        ASSERT_EQ(path.size(), kLegalPath);

        const Outcome written = run(option, path);
        EXPECT_EQ(written.status, 0) << written.log;
        EXPECT_TRUE(std::filesystem::is_regular_file(path));
        if (!option.index.empty()) {
            EXPECT_TRUE(std::filesystem::is_regular_file(path + option.index));
        }
        EXPECT_EQ(leftovers(folder), std::vector<std::string>());
        if (!option.client.empty()) {
            const auto read = run_command(fmt::format(fmt::runtime(option.client), path), StandardError::Capture);
            EXPECT_EQ(read.status, 0) << read.output;
        }

        // A folder where the run must write fails it, at the commit for an index: the error names the path as typed.
        if (!option.blocked) continue;
        const std::string blocker = path + *option.blocked;
        std::filesystem::remove(blocker);
        std::filesystem::create_directory(blocker);
        const std::string data = option.blocked->empty() ? "" : read_file(path);
        const Outcome failed = run(option, path);
        EXPECT_EQ(failed.status, 1) << failed.log;
        EXPECT_TRUE(contains(failed.log, path)) << failed.log;
        EXPECT_FALSE(contains(failed.log, ".meltova-")) << failed.log;
        EXPECT_EQ(leftovers(folder), std::vector<std::string>());
        EXPECT_TRUE(std::filesystem::is_directory(blocker));
        if (!option.blocked->empty()) {
            EXPECT_EQ(read_file(path), data);
        }
    }
}

TEST_F(OutputLimits, PathsPastThePathLimitAreRefusedBeforeTheWorkNamingThePathAsTyped) {
    const TempDir work;
    const std::filesystem::path folder = make_deep_folder(work.path(), kLongestPath - 40);
    // A folder that leaves too little room for the hidden names under which the commit writes and keeps files,
    // though a short name still fits in it.
    const std::filesystem::path crowded = make_deep_folder(folder, kLongestPath - 20);
    const std::string vcf = "call truth.bam -r ref.fa --no-ml -o {}";
    const std::string json = "verify calls.vcf.gz --truth truth.vcf.gz --output-json {}";
    struct Case {
        std::string arguments;
        std::string path;
        std::string named;  // the path the error names
        std::string note;
    };
    const std::string past = (folder / std::string(35, 'p')).string() + ".json";
    const std::string index_past = (folder / std::string(29, 'i')).string() + ".vcf.gz";
    const std::string no_room = (crowded / "x.json").string();
    const std::vector<Case> cases = {
        {json, past, past, fmt::format("A path has at most {} bytes; `{}` has {}", kLongestPath, past, past.size())},
        {vcf, index_past, index_past + ".tbi",
         fmt::format("A path has at most {} bytes; `{}.tbi` has {}", kLongestPath, index_past, index_past.size() + 4)},
        {json, no_room, no_room,
         fmt::format("A file name in `{}` has at most {} bytes and a path at most {}: too few for the hidden names",
                     crowded.string(), ::pathconf(crowded.c_str(), _PC_NAME_MAX), kLongestPath)},
    };
    ASSERT_EQ(past.size(), kLongestPath + 1);
    ASSERT_EQ(index_past.size() + 4, kLongestPath + 1);
    for (const Case& refused : cases) {
        SCOPED_TRACE(refused.arguments + " " + std::to_string(refused.path.size()));
        const Outcome result = run({refused.arguments, "", "", "", std::nullopt}, refused.path);
        expect_refused_before_the_work(result, refused.named);
        EXPECT_TRUE(contains(result.log, refused.note)) << result.log;
        EXPECT_EQ(names_in(folder), std::vector<std::string>{crowded.lexically_relative(folder).begin()->string()});
        EXPECT_EQ(names_in(crowded), std::vector<std::string>());
    }
}

// htslib opens "a##idx##b" as the file "a" with the index "b": such an output name is refused before the work, by the
// name as typed or as a link leads to it.
TEST_F(OutputLimits, AnOutputNameHoldingHtslibsIndexMarkerIsRefusedBeforeTheWork) {
    const TempDir scratch;
    for (const OutputOption& option : output_options(scratch.path().string())) {
        for (const bool linked : {false, true}) {
            SCOPED_TRACE(option.arguments + " " + option.extension + (linked ? " through a link" : ""));
            const TempDir work;
            const std::string marked = work.file("q##idx##q" + option.extension).string();
            std::string path = marked;
            if (linked) {
                path = work.file("link" + option.extension).string();
                std::filesystem::create_symlink(marked, path);
            }
            const Outcome result = run(option, path);
            expect_nothing_ran(result);
            EXPECT_TRUE(contains(result.log, "`" + path + "`")) << result.log;
            EXPECT_TRUE(contains(result.log, "`" + marked +
                                                 "` holds `##idx##`, which htslib reads in a file name as "
                                                 "the start of an index name"))
                << result.log;
            EXPECT_EQ(names_in(work.path()),
                      linked ? std::vector<std::string>{"link" + option.extension} : std::vector<std::string>());
        }
    }
}

}  // namespace
}  // namespace meltova
