// The calls file of `bam standard`, `bam legacy` and `per-read --calls`: a calls BED is read with or without its
// header, its bad rows skipped with a warning; any other file is refused before the work, with nothing written.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/command.hpp"
#include "support/temp_dir.hpp"
#include "tests/program/sample_with_calls.hpp"

namespace meltova {
namespace {

using test_support::TempDir;

const std::string kProgram = MELTOVA_BINARY;
constexpr std::string_view kSkippedRow = "Failed to read record";

// A command reading a calls file: the arguments with "{calls}" and "{out}", the output's extension, and the shell
// command that prints its records ("{}" for the path).
struct CallsCommand {
    std::string arguments;
    std::string extension;
    std::string records;
};

const std::vector<CallsCommand> kCommands = {
    // @PG holds the command line, which names the calls file: the records are compared without the header.
    {"bam standard truth.bam -r ref.fa {calls} -@ 2 -o {out}", ".bam", "samtools view '{}'"},
    {"bam legacy truth.bam -r ref.fa {calls} -@ 2 -o {out}", ".bam", "samtools view '{}'"},
    {"per-read truth.bam -r ref.fa -@ 2 --calls {calls} --bed {out}", ".bed.gz", "bgzip -dc '{}'"},
};

// A calls file: one of the data folder, or made in a work folder by a shell script run in the data folder ("{0}" for
// its path).
struct CallsFile {
    std::string name;
    std::string make;  // empty for the file of the data folder
};

// Indexes the file made at "{0}".
const std::string kIndex = " && tabix -p bed '{0}'";
// Prints the rows of calls.bed.gz without its header.
const std::string kRows = "bgzip -dc calls.bed.gz | grep -v '^#'";

// An awk program on tab-separated fields, quoted for the shell.
std::string awk(const std::string& program) { return "awk 'BEGIN {{ FS = OFS = \"\\t\" }} " + program + "'"; }

class CallsFileRuns : public SampleWithCalls {
  protected:
    using SampleWithCalls::run;

    // The path of the calls file, made in `work` when it has a script.
    static std::string make(const CallsFile& file, const TempDir& work) {
        if (file.make.empty()) return dir() + "/" + file.name;
        const std::string path = work.file(file.name).string();
        const auto made = run(fmt::format(fmt::runtime(file.make), path));
        EXPECT_EQ(made.status, 0) << file.name << "\n" << made.output;
        return path;
    }

    static test_support::CommandResult run(const CallsCommand& command, const std::string& calls,
                                           const std::string& out) {
        return run(kProgram + " " +
                   fmt::format(fmt::runtime(command.arguments), fmt::arg("calls", "'" + calls + "'"),
                               fmt::arg("out", "'" + out + "'")));
    }

    static std::string records(const CallsCommand& command, const std::string& out) {
        const auto printed = run(fmt::format(fmt::runtime(command.records), out));
        EXPECT_EQ(printed.status, 0) << printed.output;
        return printed.output;
    }
};

TEST_F(CallsFileRuns, ACallsBedIsReadWithOrWithoutItsHeaderAndItsBadRowsAreSkipped) {
    struct Accepted {
        CallsFile file;
        bool same_records;    // as read from calls.bed.gz; else not compared
        std::string warning;  // the one warning the run logs; empty for none
    };
    const std::string missing_sequence = "The calls BED names sequences that the alignment file lacks";
    const std::vector<Accepted> cases = {
        {{"no-header.bed.gz", "tabix calls.bed.gz $(tabix -l calls.bed.gz) | bgzip > '{0}'" + kIndex}, true, ""},
        // The reader takes the first 15 columns, as `paste` or `bedtools intersect -wa -wb` leave them.
        {{"sixteen-columns.bed.gz", "tabix calls.bed.gz $(tabix -l calls.bed.gz) | " +
                                        awk("{{ print $0, \"extra\" }}") + " | bgzip > '{0}'" + kIndex},
         true,
         ""},
        // So does the header: its first 15 names are the calls header's.
        {{"header-sixteen-columns.bed.gz", "bgzip -dc calls.bed.gz | " +
                                               awk("{{ print $0, (NR == 1 ? \"extra\" : \"x\") }}") +
                                               " | bgzip > '{0}'" + kIndex},
         true,
         ""},
        // A sequence the alignments lack beside theirs: its calls are not used.
        {{"extra-sequence.bed.gz", "(bgzip -dc calls.bed.gz; " + kRows + " | head -n 3 | " +
                                       awk("{{ $1 = \"chrUn\" }} 1") + ") | bgzip > '{0}'" + kIndex},
         true,
         missing_sequence},
        {{"header-only.bed.gz", "bgzip -dc calls.bed.gz | head -n 1 | bgzip > '{0}'" + kIndex}, false, ""},
        {{"empty.bed.gz", "bgzip < /dev/null > '{0}'" + kIndex}, false, ""},
        // `--bed-include-empty` writes "." for a position without a beta.
        {{"empty-beta.bed.gz", kRows + " | " + awk("NR == 1 {{ $5 = \".\" }} 1") + " | bgzip > '{0}'" + kIndex},
         false,
         std::string(kSkippedRow)},
        // Some rows with a genotype without "/", some cut to 9 columns.
        {{"damaged.bed.gz", "bgzip -dc calls.bed.gz | " +
                                awk("NR % 40 == 0 {{ $12 = \"CC\" }} NR % 40 == 20 {{ NF = 9 }} 1") +
                                " | bgzip > '{0}'" + kIndex},
         false,
         std::string(kSkippedRow)},
    };
    for (const CallsCommand& command : kCommands) {
        const TempDir work;
        const std::string expected_out = work.file("expected" + command.extension).string();
        const auto expected = run(command, dir() + "/calls.bed.gz", expected_out);
        ASSERT_EQ(expected.status, 0) << command.arguments << "\n" << expected.output;
        EXPECT_FALSE(contains(expected.output, "WARN")) << command.arguments << "\n" << expected.output;
        const std::string expected_records = records(command, expected_out);
        ASSERT_FALSE(expected_records.empty()) << command.arguments;
        for (const Accepted& accepted : cases) {
            const TempDir folder;
            const std::string calls = make(accepted.file, folder);
            const std::string label = command.arguments + " " + accepted.file.name;
            const std::string out = folder.file("out" + command.extension).string();
            const auto result = run(command, calls, out);
            EXPECT_EQ(result.status, 0) << label << "\n" << result.output;
            if (accepted.warning.empty()) {
                EXPECT_FALSE(contains(result.output, "WARN")) << label << "\n" << result.output;
            } else {
                EXPECT_TRUE(contains(result.output, accepted.warning)) << label << "\n" << result.output;
            }
            if (accepted.warning == missing_sequence) {
                EXPECT_EQ(occurrences(result.output, " WARN "), 1U) << label << "\n" << result.output;
                EXPECT_TRUE(contains(result.output, "count=1 sequences=chrUn")) << label << "\n" << result.output;
            }
            if (accepted.same_records) {
                EXPECT_TRUE(records(command, out) == expected_records) << label;
            }
            EXPECT_EQ(leftovers(folder.path()), std::vector<std::string>()) << label;
        }
    }
}

TEST_F(CallsFileRuns, AnotherFileIsRefusedBeforeAnythingIsWritten) {
    struct Refused {
        CallsFile file;
        std::vector<std::string> texts;  // in the error, "{0}" for the path of the calls
    };
    const auto not_calls = [](const std::string& why) {
        return std::vector<std::string>{"`{0}` is not a calls BED: " + why,
                                        "Write the calls BED with `meltova call … --bed calls.bed.gz`"};
    };
    const std::vector<Refused> cases = {
        {{"calls.vcf.gz", ""}, not_calls("it is a VCF file")},
        // tabix cannot index a BCF file: the index of the VCF lets the reader open it.
        {{"calls.bcf", "bcftools view -Ob -o '{0}' calls.vcf.gz && cp calls.vcf.gz.tbi '{0}.tbi'"},
         not_calls("it is a BCF file")},
        {{"reads.bed.gz", kProgram + " per-read truth.bam -r ref.fa --bed '{0}' 2> /dev/null && test -f '{0}.tbi'"},
         not_calls("its header line is that of a per-read BED")},
        {{"regions.bed.gz", "printf 'chr1\\t10\\t20\\nchr2\\t30\\t40\\n' | bgzip > '{0}'" + kIndex},
         not_calls("its first line has 3 columns, where a calls BED row has 15")},
        // The rows of a VCF under the calls header, indexed by their position.
        {{"header-over-vcf.bed.gz",
          "(bgzip -dc calls.bed.gz | head -n 1; bcftools view -H truth.vcf.gz) | bgzip > '{0}' && tabix -s 1 -b 2 -e "
          "2 '{0}'"},
         not_calls("its first row under the header line has 10 columns, where a calls BED row has 15")},
        {{"gzip.bed.gz", "bgzip -dc calls.bed.gz | gzip > '{0}'"},
         {"Failed to read calls from BED file {0}",
          "`{0}` is not a calls BED: it is a gzip-compressed BED file, which cannot be indexed: recompress it with "
          "`bgzip`",
          "zcat {0} | bgzip > ", "/gzip.bed.bgz\ntabix -p bed "}},
        {{"zero-bytes.bed.gz", ": > '{0}'"}, not_calls("it is empty (0 bytes)")},
        // The chr1 rows moved past the end of the sample's chr1, of 13714 bases, the first to start at 13714.
        {{"past-chr1.bed.gz", "bgzip -dc calls.bed.gz | " +
                                  awk("$1 == \"chr1\" {{ $2 = 13714 + NR - 2; $3 = $2 + 1 }} 1") + " | bgzip > '{0}'" +
                                  kIndex},
         {"Failed to read calls from BED file {0}",
          "the calls BED has rows past the end of chr1, which is 13714 bases long in the alignment file \"truth.bam\"",
          "Its first row past the end is at position 13715 (1-based; BED start 13714)",
          "The calls were made against another reference than the alignments'",
          "Use calls made from alignments against the same reference"}},
        // The calls of a reference that names its sequences without "chr".
        {{"no-chr.bed.gz", "bgzip -dc calls.bed.gz | sed '2,$s/^chr//' | bgzip > '{0}'" + kIndex},
         {"Failed to read calls from BED file {0}",
          "the calls name none of the sequences of the alignment file \"truth.bam\"", "The calls BED names 1, 2",
          "The alignment file names chr1, chr2",
          "Adding the prefix `chr` to the calls' sequence names would make them match the alignments'"}},
    };
    for (const Refused& refused : cases) {
        const TempDir folder;
        const std::string calls = make(refused.file, folder);
        for (const CallsCommand& command : kCommands) {
            const std::string label = command.arguments + " " + refused.file.name;
            const std::string out = folder.file("out" + command.extension).string();
            const auto result = run(command, calls, out);
            EXPECT_EQ(result.status, 1) << label << "\n" << result.output;
            for (const std::string& text : refused.texts) {
                EXPECT_TRUE(contains(result.output, fmt::format(fmt::runtime(text), calls))) << label << "\n"
                                                                                             << result.output;
            }
            EXPECT_FALSE(contains(result.output, kSkippedRow)) << label;
            EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(out))) << label;
            EXPECT_EQ(leftovers(folder.path()), std::vector<std::string>()) << label;
        }
    }
}

}  // namespace
}  // namespace meltova
