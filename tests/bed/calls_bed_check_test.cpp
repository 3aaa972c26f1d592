/*
 * Tests check_calls_bed, which judges from a file's first line whether it is a calls BED. Each
 * case's text is stored as plain text, gzip, BGZF or BAM by store, using the external gzip, bgzip
 * and samtools tools. Accepted cases must pass; each rejected case must give the message "`path`
 * is not a calls BED: " followed by its reason, plus exactly one hint section. Standard input, a
 * missing file and a directory pass the check.
 */
#include "bed/reader/calls_bed_check.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bed/meltova1/meltova1_bed_format.hpp"
#include "bed_test_support.hpp"

namespace meltova::bed {
namespace {

using bed_test::run_command;
using bed_test::TempDir;
using bed_test::write_file;

// How a case's text is stored.
enum class Storage { Plain, Gzip, Bgzf, Bam };

struct Case {
    std::string name;
    std::string text;
    Storage storage;
    std::string why;  // empty for a calls BED
};

// A row with the 15 columns of the calls-BED header.
const std::string kRow = "chr1\t104\t105\t.\t1.00\t+\t0\t3\t5\t0\t8\tC/C\t99\t15\tREF";

// The file holding the case's text, stored as it says.
std::string store(const TempDir& dir, const Case& test) {
    // The file is named after the case, so a case's extension and its storage form can differ.
    const std::string path = dir.file(test.name).string();
    if (test.storage == Storage::Plain) {
        write_file(path, test.text);
        return path;
    }
    // Compressed and BAM cases first write the text beside the target and then convert it into the
    // target path.
    const std::string plain = path + ".txt";
    write_file(plain, test.text);
    switch (test.storage) {
        case Storage::Plain:
            break;
        case Storage::Gzip:
            EXPECT_EQ(run_command("gzip -c '" + plain + "' > '" + path + "'").status, 0);
            break;
        case Storage::Bgzf:
            EXPECT_EQ(run_command("bgzip -c '" + plain + "' > '" + path + "'").status, 0);
            break;
        case Storage::Bam:
            // samtools reads the SAM text and writes BAM with -b.
            EXPECT_EQ(run_command("samtools view -b -o '" + path + "' '" + plain + "'").status, 0);
            break;
    }
    return path;
}

TEST(CallsBedCheck, JudgesAFileByItsFirstLine) {
    const std::string header(Meltova1BedFormat::kHeader);
    const std::vector<Case> cases = {
        {"header-only.bed.gz", header + "\n", Storage::Bgzf, ""},
        {"plain.bed", header + "\n" + kRow + "\n", Storage::Plain, ""},
        // `--bed-include-empty` writes "." for a position without a beta.
        {"empty-beta.bed.gz", "chr1\t104\t105\t.\t.\t+\t0\t0\t0\t0\t0\tC/C\t0\t0\tREF\n" + kRow + "\n", Storage::Gzip,
         ""},
        {"per-read-rows.bed.gz", "chr1\t100\t250\tr1\t60\t+\t300\t150\t99\t1\t1\t104\t\t\t\t\n", Storage::Bgzf,
         "its first line has 16 columns, where a calls BED row has 15"},
        {"names.txt", "chr1\n", Storage::Plain, "its first line has 1 column, where a calls BED row has 15"},
        {"bad-genotype.bed", "chr1\t104\t105\t.\t1.00\t+\t0\t3\t5\t0\t8\tCC\t99\t15\tREF\n", Storage::Plain,
         "its first line is not a calls BED row: Failed to parse genotype column, expected format 'N/N' or similar, "
         "but got [\"CC\"]"},
        {"other-header.bed.gz", "#chrom\tstart\tend\n" + kRow + "\n", Storage::Bgzf,
         "its header line is not that of a calls BED"},
        {"reads.bam", "@SQ\tSN:chr1\tLN:1000\nr1\t0\tchr1\t100\t60\t4M\t*\t0\t0\tACGT\tIIII\n", Storage::Bam,
         "it is a BAM file"},
        {"binary.bin", std::string("\x00\x01\x02\x03\xff\xfe\n", 7), Storage::Plain, "it is not a text file"},
    };
    const TempDir dir;
    for (const Case& test : cases) {
        const std::string path = store(dir, test);
        const Status judged = check_calls_bed(path);
        // An empty reason marks a case that must be accepted.
        if (test.why.empty()) {
            // gtest streams the message only on failure, so error() is read only when the check
            // failed.
            EXPECT_TRUE(judged.ok()) << test.name << ": " << judged.error().one_line();
            continue;
        }
        ASSERT_FALSE(judged.ok()) << test.name;
        EXPECT_EQ(judged.error().one_line(), "`" + path + "` is not a calls BED: " + test.why);
        // A single section holding the hint on how to write a calls BED.
        ASSERT_EQ(judged.error().sections().size(), 1U) << test.name;
        EXPECT_EQ(judged.error().sections()[0].text, "Write the calls BED with `meltova call … --bed calls.bed.gz`");
    }
}

// These inputs pass the check, so reporting them is left to the reader.
TEST(CallsBedCheck, LeavesStandardInputAndAFileItCannotOpenToTheReader) {
    const TempDir dir;
    EXPECT_TRUE(check_calls_bed("-").ok());
    EXPECT_TRUE(check_calls_bed(dir.file("missing.bed.gz").string()).ok());
    EXPECT_TRUE(check_calls_bed(dir.path().string()).ok());
}

}  // namespace
}  // namespace meltova::bed
