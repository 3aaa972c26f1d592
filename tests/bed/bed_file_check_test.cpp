/*
 * Exercises check_bed_file, which takes a path and the BED kind it should hold (calls or per-read)
 * and returns a Status. Each case's text is written into a temporary directory as plain text, or
 * converted by the gzip, bgzip or samtools command into gzip, BGZF or BAM, and then checked
 * against its kind. An accepted file gives an ok Status. A rejected one gives an error whose one
 * line reads "`path` is not a <kind> BED: <reason>" and whose single section suggests how to write
 * or recompress the file. Standard input, a missing path and a directory pass without judgement.
 */
#include "bed/reader/bed_file_check.hpp"

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "bed/meltova1/meltova1_bed_format.hpp"
#include "bed/per_read/per_read.hpp"
#include "bed_test_support.hpp"

namespace meltova::bed {
namespace {

using bed_test::run_command;
using bed_test::TempDir;
using bed_test::write_file;

// How a case's text is stored.
enum class Storage { Plain, Gzip, Bgzf, Bam };

// One file to check. An empty why means the file must be accepted, and a set suggestion is a fmt
// pattern whose {0} becomes the temporary directory.
struct Case {
    std::string name;
    std::string text;
    Storage storage;
    BedKind kind;
    std::string why;         // empty for a BED of the kind
    std::string suggestion;  // when not the kind's "Write the … BED with …"
};

// A 15-column calls row whose twelfth column holds the genotype C/C.
const std::string kRow = "chr1\t104\t105\t.\t1.00\t+\t0\t3\t5\t0\t8\tC/C\t99\t15\tREF";
// A 16-column per-read row ending in three empty columns. Its twelfth column holds 104, which is
// why the calls check of per-read-rows.bed.gz reports a genotype of "104".
const std::string kReadRow = "chr1\t100\t250\tr1\t60\t+\t300\t150\t99\t2\t1\t104\t180\t\t\t";

// The file holding the case's text, stored as it says.
std::string store(const TempDir& dir, const Case& test) {
    const std::string path = dir.file(test.name).string();
    // Plain text goes straight to the path. Every other storage writes the text beside the path
    // with a .txt suffix and converts that file into the path.
    if (test.storage == Storage::Plain) {
        write_file(path, test.text);
        return path;
    }
    const std::string plain = path + ".txt";
    write_file(plain, test.text);
    switch (test.storage) {
        // Never reached, as plain text returned above; listed so the switch names every storage.
        case Storage::Plain:
            break;
        case Storage::Gzip:
            // The command's exit status is checked without stopping the test, so a failing tool
            // marks this case failed while the check below still runs.
            EXPECT_EQ(run_command("gzip -c '" + plain + "' > '" + path + "'").status, 0);
            break;
        case Storage::Bgzf:
            EXPECT_EQ(run_command("bgzip -c '" + plain + "' > '" + path + "'").status, 0);
            break;
        case Storage::Bam:
            // samtools view reads the SAM text (a header and one record), and -b writes it out as
            // BAM.
            EXPECT_EQ(run_command("samtools view -b -o '" + path + "' '" + plain + "'").status, 0);
            break;
    }
    return path;
}

TEST(BedFileCheck, JudgesAFileByItsFirstLine) {
    const std::string header(Meltova1BedFormat::kHeader);
    const std::string reads_header(PerRead::kHeader);
    const std::string bam_text = "@SQ\tSN:chr1\tLN:1000\nr1\t0\tchr1\t100\t60\t4M\t*\t0\t0\tACGT\tIIII\n";
    const std::string vcf_text = "##fileformat=VCFv4.2\n#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\n";
    const auto calls = BedKind::Calls;
    const auto reads = BedKind::PerRead;
    // The verdict comes from the content, not the name. zero-bytes.bed.gz is a plain empty file
    // and is reported as 0 bytes, while empty.bed.gz, a BGZF file with no rows, passes. Gzip is
    // told apart from BGZF even when empty. A row under the header is judged like a first line, so
    // header-over-vcf-rows reports 10 columns against 15.
    const std::vector<Case> cases = {
        {"header-only.bed.gz", header + "\n", Storage::Bgzf, calls, ""},
        {"plain.bed", header + "\n" + kRow + "\n", Storage::Plain, calls, ""},
        {"headerless.bed.gz", kRow + "\n", Storage::Bgzf, calls, ""},
        // `--bed-include-empty` writes "." for a position without a beta.
        {"empty-beta.bed.gz", "chr1\t104\t105\t.\t.\t+\t0\t0\t0\t0\t0\tC/C\t0\t0\tREF\n" + kRow + "\n", Storage::Bgzf,
         calls, ""},
        // The reader parses the first 15 columns and ignores the others, as `paste` or `bedtools intersect` add them.
        {"extra-columns.bed.gz", kRow + "\textra\tmore\n", Storage::Bgzf, calls, ""},
        // So does the header: its first 15 names are the calls header's.
        {"extra-header-name.bed.gz", header + "\textra\n" + kRow + "\textra\n", Storage::Bgzf, calls, ""},
        // Under the header, the first row is judged as a first line without one, past the meta lines.
        {"header-over-vcf-rows.bed.gz", header + "\n#meta\nchr1\t105\t.\tC\tT\t.\tPASS\t.\tGT\t0|1\n" + kRow + "\n",
         Storage::Bgzf, calls, "its first row under the header line has 10 columns, where a calls BED row has 15"},
        {"header-over-bad-genotype.bed", header + "\nchr1\t104\t105\t.\t1.00\t+\t0\t3\t5\t0\t8\tCC\t99\t15\tREF\n",
         Storage::Plain, calls,
         "its first row under the header line is not a calls BED row: Failed to parse genotype column, expected "
         "format 'N/N' or similar, but got [\"CC\"]"},
        // tabix cannot index text compressed with plain gzip.
        {"gzip.bed.gz", header + "\n" + kRow + "\n", Storage::Gzip, calls,
         "it is a gzip-compressed BED file, which cannot be indexed: recompress it with `bgzip`",
         "You can recompress and index it with:\n\nzcat {0}/gzip.bed.gz | bgzip > {0}/gzip.bed.bgz\ntabix -p bed "
         "{0}/gzip.bed.bgz"},
        {"gzip-empty.bed.gz", "", Storage::Gzip, calls,
         "it is a gzip-compressed empty file, which cannot be indexed: recompress it with `bgzip`",
         "You can recompress and index it with:\n\nzcat {0}/gzip-empty.bed.gz | bgzip > {0}/gzip-empty.bed.bgz\ntabix "
         "-p bed {0}/gzip-empty.bed.bgz"},
        {"per-read-rows.bed.gz", kReadRow + "\n", Storage::Bgzf, calls,
         "its first line is not a calls BED row: Failed to parse genotype column, expected format 'N/N' or similar, "
         "but got [\"104\"]"},
        {"names.txt", "chr1\n", Storage::Plain, calls, "its first line has 1 column, where a calls BED row has 15"},
        {"bad-genotype.bed", "chr1\t104\t105\t.\t1.00\t+\t0\t3\t5\t0\t8\tCC\t99\t15\tREF\n", Storage::Plain, calls,
         "its first line is not a calls BED row: Failed to parse genotype column, expected format 'N/N' or similar, "
         "but got [\"CC\"]"},
        {"other-header.bed.gz", "#chrom\tstart\tend\n" + kRow + "\n", Storage::Bgzf, calls,
         "its header line is not that of a calls BED"},
        {"reads-with-header.bed.gz", reads_header + "\n" + kReadRow + "\n", Storage::Bgzf, calls,
         "its header line is that of a per-read BED"},
        {"calls.vcf.gz", vcf_text, Storage::Bgzf, calls, "it is a VCF file"},
        {"reads.bam", bam_text, Storage::Bam, calls, "it is a BAM file"},
        // The reader takes an empty BGZF file as one without rows; tabix cannot index a file of no bytes.
        {"empty.bed.gz", "", Storage::Bgzf, calls, ""},
        {"empty.bed", "", Storage::Plain, reads, "it is empty (0 bytes)"},
        {"zero-bytes.bed.gz", "", Storage::Plain, calls, "it is empty (0 bytes)"},
        {"binary.bin", std::string("\x00\x01\x02\x03\xff\xfe\n", 7), Storage::Plain, calls,
         "it is a binary file of no format htslib reads"},

        {"reads.bed.gz", reads_header + "\n" + kReadRow + "\n", Storage::Bgzf, reads, ""},
        {"reads.bed", reads_header + "\n", Storage::Plain, reads, ""},
        {"headerless-reads.bed.gz", kReadRow + "\n", Storage::Bgzf, reads, ""},
        {"reverse-read.bed", "chr1\t100\t250\t\t0\t-\t0\t150\t16\t0\t0\t\t\t\t\t\n", Storage::Plain, reads, ""},
        {"calls-as-reads.bed.gz", header + "\n" + kRow + "\n", Storage::Bgzf, reads,
         "its header line is that of a calls BED"},
        {"reads-header-over-calls.bed.gz", reads_header + "\n" + kRow + "\n", Storage::Bgzf, reads,
         "its first row under the header line is not a per-read BED row: it has 15 columns, where a per-read BED row "
         "has 16"},
        {"gzip-reads.bed.gz", reads_header + "\n" + kReadRow + "\n", Storage::Gzip, reads,
         "it is a gzip-compressed BED file, which cannot be indexed: recompress it with `bgzip`",
         "You can recompress and index it with:\n\nzcat {0}/gzip-reads.bed.gz | bgzip > {0}/gzip-reads.bed.bgz\ntabix "
         "-p bed {0}/gzip-reads.bed.bgz"},
        {"headerless-calls-as-reads.bed.gz", kRow + "\n", Storage::Bgzf, reads,
         "its first line is not a per-read BED row: it has 15 columns, where a per-read BED row has 16"},
        {"extra-read-column.bed", kReadRow + "\textra\n", Storage::Plain, reads,
         "its first line is not a per-read BED row: it has 17 columns, where a per-read BED row has 16"},
        {"big-mapq.bed", "chr1\t100\t250\tr1\t256\t+\t300\t150\t99\t0\t0\t\t\t\t\t\n", Storage::Plain, reads,
         "its first line is not a per-read BED row: its mapq column holds `256`, where the per-read writer writes a "
         "whole number up to 255"},
        {"orientation.bed", "chr1\t100\t250\tr1\t60\t.\t300\t150\t99\t0\t0\t\t\t\t\t\n", Storage::Plain, reads,
         "its first line is not a per-read BED row: its orientation column holds `.`, where the per-read writer "
         "writes + or -"},
        {"positions.bed", "chr1\t100\t250\tr1\t60\t+\t300\t150\t99\t2\t1\t104,\t\t\t\t\n", Storage::Plain, reads,
         "its first line is not a per-read BED row: its mod_cpgs column holds `104,`, where the per-read writer "
         "writes whole numbers separated by commas, or nothing"},
        {"start.bed", "chr1\t-1\t250\tr1\t60\t+\t300\t150\t99\t0\t0\t\t\t\t\t\n", Storage::Plain, reads,
         "its first line is not a per-read BED row: its start column holds `-1`, where the per-read writer writes a "
         "whole number"},
        {"other-header-reads.bed", "#chrom\tstart\tend\n", Storage::Plain, reads,
         "its header line is not that of a per-read BED"},
        {"reads.vcf", vcf_text, Storage::Plain, reads, "it is a VCF file"},
        {"reads-as-bam.bam", bam_text, Storage::Bam, reads, "it is a BAM file"},
    };
    // All cases share one directory; their names differ, so no file overwrites another.
    const TempDir dir;
    for (const Case& test : cases) {
        const std::string path = store(dir, test);
        const Status judged = check_bed_file(path, test.kind);
        if (test.why.empty()) {
            // The streamed message is built only when the expectation fails, so error() is read
            // only from a failed Status.
            EXPECT_TRUE(judged.ok()) << test.name << ": " << judged.error().one_line();
            continue;
        }
        // An unexpected acceptance ends the test, since the lines below read the error.
        ASSERT_FALSE(judged.ok()) << test.name;
        const bool calls_kind = test.kind == BedKind::Calls;
        // For example "`<dir>/names.txt` is not a calls BED: its first line has 1 column, where a
        // calls BED row has 15".
        EXPECT_EQ(judged.error().one_line(),
                  "`" + path + "` is not a " + (calls_kind ? "calls" : "per-read") + " BED: " + test.why);
        // Every rejection carries exactly one section, the suggestion.
        ASSERT_EQ(judged.error().sections().size(), 1U) << test.name;
        // Unless a case gives its own, the suggestion is to rewrite the file with the command for
        // its kind.
        const std::string suggestion = calls_kind
                                           ? "Write the calls BED with `meltova call … --bed calls.bed.gz`"
                                           : "Write the per-read BED with `meltova per-read … --bed reads.bed.gz`";
        // fmt::runtime is needed because the pattern is not known at compile time. {0} turns into
        // the directory, so zcat {0}/gzip.bed.gz becomes zcat <dir>/gzip.bed.gz.
        EXPECT_EQ(
            judged.error().sections()[0].text,
            test.suggestion.empty() ? suggestion : fmt::format(fmt::runtime(test.suggestion), dir.path().string()))
            << test.name;
    }
}

// Standard input given as -, a path that does not exist and a directory all pass for both kinds,
// left for the reader to handle.
TEST(BedFileCheck, LeavesStandardInputAndAFileItCannotOpenToTheReader) {
    const TempDir dir;
    for (const BedKind kind : {BedKind::Calls, BedKind::PerRead}) {
        EXPECT_TRUE(check_bed_file("-", kind).ok());
        EXPECT_TRUE(check_bed_file(dir.file("missing.bed.gz").string(), kind).ok());
        EXPECT_TRUE(check_bed_file(dir.path().string(), kind).ok());
    }
}

}  // namespace
}  // namespace meltova::bed
