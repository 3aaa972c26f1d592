/*
 * Tests load_truth_vcf, which reads a truth VCF or BCF over selected regions into a TruthSet. Each
 * contig's ContigTruth answers lookups by 0-based position, REF base and ALT base. truth_file
 * writes tab-separated records under a header with bcftools, choosing BGZF VCF or BCF by the name
 * and a CSI, tabix or no index. whole selects [0, 1000) of each named contig. The tests cover
 * which records are kept, the ends of a region, contigs absent from the truth, unusable files, and
 * a damaged block.
 */
#include "train/truth_set.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/command.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace meltova::train {
namespace {

using types::Base;

// Declares chr1 and chr2, the PASS and lowQ filters, and one sample S with GT, so the records can
// use all of these.
const char* const kHeader =
    "##fileformat=VCFv4.2\n"
    "##FILTER=<ID=PASS,Description=\"All filters passed\">\n"
    "##FILTER=<ID=lowQ,Description=\"Low quality\">\n"
    "##contig=<ID=chr1,length=100000>\n"
    "##contig=<ID=chr2,length=1000>\n"
    "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">\n"
    "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\tS\n";

// Writes `records` (tab-separated) as a BGZF VCF, or a BCF, with a CSI index unless `index` says otherwise.
std::string truth_file(const test_support::TempDir& dir, const std::string& records,
                       const std::string& name = "t.vcf.gz", const std::string& index = "-c",
                       const std::string& header = kHeader) {
    // The text goes to t.vcf in the same folder, where it stays; each call overwrites it.
    const std::string text = (dir.path() / "t.vcf").string();
    test_support::write_file(text, header + records);
    const std::string path = (dir.path() / name).string();
    // A .bcf name gives -Ob and any other gives -Oz. index goes to bcftools index (-c for CSI, -t
    // for tabix), and an empty one skips indexing.
    const std::string type = name.ends_with(".bcf") ? "b" : "z";
    const auto made =
        test_support::run_command("bcftools view -O" + type + " -o '" + path + "' '" + text + "'" +
                                      (index.empty() ? "" : " && bcftools index " + index + " '" + path + "'"),
                                  test_support::StandardError::Capture);
    EXPECT_EQ(made.status, 0) << made.output;
    return path;
}

std::vector<sequence::SelectedRegion> whole(std::vector<std::string> contigs) {
    std::vector<sequence::SelectedRegion> regions;
    // Each region is [0, 1000) of its contig, which covers every position in kRecords.
    for (const std::string& contig : contigs) regions.push_back({sequence::ShortString(contig), 0, 1000, 1000});
    return regions;
}

// Five entries are kept: chr1 at 10 (once), 30, 40 and 50 (its A>G only), and chr2 at 10. The
// records at 20, 60 and 70 are dropped.
const char* const kRecords =
    "chr1\t10\t.\tA\tG\t.\tPASS\t.\tGT\t0/1\n"       // a true variant
    "chr1\t10\t.\tA\tG\t.\t.\t.\tGT\t0/1\n"          // the same key again
    "chr1\t20\t.\tC\tT\t.\tlowQ\t.\tGT\t0/1\n"       // failing filter only
    "chr1\t30\t.\tG\tA\t.\t.\t.\tGT\t1/1\n"          // no filter
    "chr1\t40\t.\tT\tC\t.\tlowQ;PASS\t.\tGT\t0/1\n"  // PASS beside a failing filter
    "chr1\t50\t.\tA\tG,AT,N\t.\tPASS\t.\tGT\t1/2\n"  // one SNV among other alleles
    "chr1\t60\t.\tAC\tA\t.\tPASS\t.\tGT\t0/1\n"      // two-base REF
    "chr1\t70\t.\tN\tA\t.\tPASS\t.\tGT\t0/1\n"       // REF N
    "chr2\t10\t.\tA\tC\t.\tPASS\t.\tGT\t0/1\n";      // the other contig, same position

// The records without their genotype column, as a sites-only truth holds them: training reads FILTER, REF and ALT.
std::string sites_only(std::string records) {
    // Erases from each tab before GT up to the end of its line, so "\tPASS\t.\tGT\t0/1\n" becomes
    // "\tPASS\t.\n". The search resumes at the same offset, since the text after it has moved
    // there.
    for (std::size_t gt = records.find("\tGT\t"); gt != std::string::npos; gt = records.find("\tGT\t", gt)) {
        records.erase(gt, records.find('\n', gt) - gt);
    }
    return records;
}

// The header cut before its FORMAT line, with only the eight fixed columns.
const std::string kSitesHeader = std::string(kHeader).substr(0, std::string(kHeader).find("##FORMAT")) +
                                 "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\n";

TEST(TruthSet, KeepsPassingSingleBaseChangesKeyedByContigAndPosition) {
    test_support::TempDir dir;
    // The BGZF VCF, the BCF and the sites-only VCF must each give the same five entries.
    for (const char* name : {"t.vcf.gz", "t.bcf", "sites.vcf.gz"}) {
        const bool sites = std::string(name).starts_with("sites");
        const std::string path =
            sites ? truth_file(dir, sites_only(kRecords), name, "-c", kSitesHeader) : truth_file(dir, kRecords, name);
        Result<TruthSet> truth = load_truth_vcf(path, whole({"chr1", "chr2"}));
        ASSERT_TRUE(truth.ok()) << truth.error().one_line();
        EXPECT_EQ(truth->size(), 5u) << name;
        const ContigTruth& chr1 = *truth->contig("chr1");
        // POS 10 is looked up as position 9.
        EXPECT_TRUE(chr1.contains(9, Base::A, Base::G));
        EXPECT_FALSE(chr1.contains(19, Base::C, Base::T));
        EXPECT_TRUE(chr1.contains(29, Base::G, Base::A));
        EXPECT_TRUE(chr1.contains(39, Base::T, Base::C));
        EXPECT_TRUE(chr1.contains(49, Base::A, Base::G));
        // A known position with another ALT does not match, and the same position on chr2 is kept
        // apart from chr1.
        EXPECT_FALSE(chr1.contains(9, Base::A, Base::C));
        EXPECT_TRUE(truth->contig("chr2")->contains(9, Base::A, Base::C));
        EXPECT_FALSE(truth->contig("chr2")->contains(9, Base::A, Base::G));
        EXPECT_EQ(truth->contig("chr3"), nullptr);
    }
}

TEST(TruthSet, ReadsARegionWithBothTypedEndsIncluded) {
    test_support::TempDir dir;
    const std::string path = truth_file(dir,
                                        "chr2\t99\t.\tA\tG\t.\tPASS\t.\tGT\t0/1\n"
                                        "chr2\t100\t.\tA\tG\t.\tPASS\t.\tGT\t0/1\n"
                                        "chr2\t200\t.\tA\tG\t.\tPASS\t.\tGT\t0/1\n"
                                        "chr2\t201\t.\tA\tG\t.\tPASS\t.\tGT\t0/1\n");
    // chr2:100-200 as the segmentation selects it: [99, 200).
    const std::vector<sequence::SelectedRegion> region = {{sequence::ShortString("chr2"), 99, 200, 1000}};
    // With start 99 and end 200, POS 100 (position 99) and POS 200 (position 199) are in, while
    // POS 99 and POS 201 are out, leaving two.
    Result<TruthSet> truth = load_truth_vcf(path, region);
    ASSERT_TRUE(truth.ok()) << truth.error().one_line();
    const ContigTruth& chr2 = *truth->contig("chr2");
    EXPECT_EQ(chr2.size(), 2u);
    EXPECT_TRUE(chr2.contains(99, Base::A, Base::G));
    EXPECT_TRUE(chr2.contains(199, Base::A, Base::G));
}

TEST(TruthSet, SkipsContigsItDoesNotDeclareAndRefusesAnUnrelatedTruth) {
    test_support::TempDir dir;
    const std::string path = truth_file(dir, kRecords);
    // One shared contig is enough: chrX is skipped and only chr1 is held.
    Result<TruthSet> some = load_truth_vcf(path, whole({"chr1", "chrX"}));
    ASSERT_TRUE(some.ok()) << some.error().one_line();
    EXPECT_EQ(some->contigs(), 1u);
    EXPECT_EQ(some->contig("chrX"), nullptr);

    // With chrX alone, the failure names that contig's lookup. With chrX and chrY, the message
    // says no contig is shared and lists both.
    Result<TruthSet> one = load_truth_vcf(path, whole({"chrX"}));
    ASSERT_FALSE(one.ok());
    EXPECT_EQ(one.error().one_line(), "Failed to load truth VCF: Failed to get rid for chromosome chrX in truth VCF");
    Result<TruthSet> none = load_truth_vcf(path, whole({"chrX", "chrY"}));
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().one_line(),
              "Failed to load truth VCF: The truth VCF shares no contig with the alignments (they have chrX, chrY)");
}

TEST(TruthSet, ReportsUnusableTruthFiles) {
    test_support::TempDir dir;
    // A truth with only a tabix index, one with no index at all, and a path that does not exist.
    const std::string tbi_only = truth_file(dir, kRecords, "tbi.vcf.gz", "-t");
    const std::string no_index = truth_file(dir, kRecords, "plain.vcf.gz", "");
    const std::string missing = (dir.path() / "missing.vcf.gz").string();
    // Text (t.vcf, beside the others) cannot be indexed either, but is named by the index it lacks.
    const std::string text = (dir.path() / "t.vcf").string();
    const std::string gzip = (dir.path() / "gzip.vcf.gz").string();
    // Plain gzip, not BGZF, of the same text.
    ASSERT_EQ(test_support::run_command("gzip -c '" + text + "' > '" + gzip + "'").status, 0);
    const std::string folder = dir.path().string();
    const auto opened = [](const std::string& path) { return "Failed to open truth VCF file: " + path; };
    struct Case {
        std::string path;
        std::vector<std::string> causes;
    };
    // A missing file, or a file without a .csi index, gives a single cause. Files of another kind
    // give the open failure followed by what the file is. The gzip case names a bgzip command
    // writing a .bgz file beside it.
    for (const Case& c : {
             Case{missing, {"Predictions VCF file `\"" + missing + "\"` not found."}},
             Case{tbi_only,
                  {"Predictions VCF index `\"" + tbi_only +
                   ".csi\"` not found. Please create an index with "
                   "`bcftools index " +
                   tbi_only + "`"}},
             Case{no_index,
                  {"Predictions VCF index `\"" + no_index +
                   ".csi\"` not found. Please create an index with "
                   "`bcftools index " +
                   no_index + "`"}},
             Case{text,
                  {"Predictions VCF index `\"" + text +
                   ".csi\"` not found. Please create an index with "
                   "`bcftools index " +
                   text + "`"}},
             Case{gzip,
                  {opened(gzip),
                   "it is a gzip-compressed VCF file, which cannot be indexed: recompress it with `zcat \"" + gzip +
                       "\" | bgzip > \"" + (dir.path() / "gzip.vcf.bgz").string() + "\"`"}},
             Case{folder, {opened(folder), "it is a folder, not a VCF or BCF file"}},
             Case{tbi_only + ".tbi", {opened(tbi_only + ".tbi"), "it is a tabix index (.tbi), not a VCF or BCF file"}},
         }) {
        Result<TruthSet> truth = load_truth_vcf(c.path, whole({"chr1"}));
        ASSERT_FALSE(truth.ok()) << c.path;
        // Every chain starts with the same top message.
        std::vector<std::string> chain = {"Failed to load truth VCF"};
        chain.insert(chain.end(), c.causes.begin(), c.causes.end());
        EXPECT_EQ(truth.error().chain(), chain);
    }
}

TEST(TruthSet, EndsAtARecordThatCannotBeRead) {
    test_support::TempDir dir;
    // Enough records for a second BGZF block, whose compressed data is then damaged after indexing.
    std::string records;
    // 3000 records, at POS 10 up to 30000.
    for (int i = 1; i <= 3000; ++i) records += "chr1\t" + std::to_string(i * 10) + "\t.\tA\tG\t.\tPASS\t.\tGT\t0/1\n";
    const std::string text = (dir.path() / "bad.vcf").string();
    test_support::write_file(text, std::string(kHeader) + records);
    // The CSI index from tabix -C is built before the damage, so it still points into the damaged
    // block.
    const auto made = test_support::run_command("bgzip -f '" + text + "' && tabix -C -p vcf '" + text + ".gz'",
                                                test_support::StandardError::Capture);
    ASSERT_EQ(made.status, 0) << made.output;
    test_support::Bytes bytes = test_support::read_bytes(text + ".gz");
    // In a BGZF block header, bytes 16 and 17 hold the block size minus one, little-endian. Adding
    // one gives the offset of the second block: bytes 0x34 and 0x12 give 0x1234 + 1.
    const std::size_t second_block = std::size_t{bytes[16]} + (std::size_t{bytes[17]} << 8) + 1;
    ASSERT_LT(second_block + 40, bytes.size());
    // Inverts one byte 40 bytes into the second block, past its 18-byte header.
    bytes[second_block + 40] ^= 0xFF;
    test_support::write_file(text + ".gz", bytes);

    // The region spans the whole of chr1, so reading must reach the damaged block.
    Result<TruthSet> truth = load_truth_vcf(text + ".gz", {{{sequence::ShortString("chr1"), 0, 100000, 100000}}});
    ASSERT_FALSE(truth.ok());
    // Only the read failure text is required, anywhere in the one-line error.
    EXPECT_NE(truth.error().one_line().find("Failed to read record from truth VCF"), std::string::npos)
        << truth.error().one_line();
}

}  // namespace
}  // namespace meltova::train
