// `verify` through the built program: the text report against golden files and bcftools, the JSON and HTML files,
// the page in headless Chromium, and the failures.
#include <filesystem>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/command.hpp"
#include "support/device.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "tests/program/run_program.hpp"
#include "vcf_fixtures.hpp"

namespace meltova::testing {
namespace {

using verify_test::record;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Predictions, truth (without CPG flags, as from another source) and competitor calls of a few positions.
// The set-overlap drawing that page_check.py found: its size, circle centres and set names (counts left out).
std::string venn_drawing(const std::string& page_check_output) {
    // The first line of page_check.py's output is a JSON object. Python prints the drawing's width
    // by height, each centre as x,y, and the texts that do not start with a digit, so only the set
    // names remain.
    const auto summary = test_support::run_command(
        "/usr/bin/python3 -c 'import json,sys; v=json.loads(sys.argv[1])[\"venn\"]; "
        "print(v[\"width\"] + \"x\" + v[\"height\"], *[x + \",\" + y for x, y in v[\"centres\"]], "
        "*[t for t in v[\"texts\"] if not t[0].isdigit()])' '" +
        page_check_output.substr(0, page_check_output.find('\n')) + "'");
    // print ends its line with a newline, which is cut off here. An empty output, as when Python
    // fails, is returned as it is, which also keeps the cut from running on an empty string.
    return summary.output.empty() ? summary.output : summary.output.substr(0, summary.output.size() - 1);
}

// The rows of the methylation summary table that page_check.py found, one line each with its cells tab-separated.
std::string summary_rows(const std::string& page_check_output) {
    // The rows are written as UTF-8 bytes, so cells such as R² and Mean |Δβ| come through whatever
    // encoding Python would pick for text output.
    return test_support::run_command(
               "/usr/bin/python3 -c 'import json,sys; rows=json.loads(sys.argv[1])[\"summary\"]; "
               "sys.stdout.buffer.write(\"\".join(\"\\t\".join(r) + \"\\n\" for r in rows).encode())' '" +
               page_check_output.substr(0, page_check_output.find('\n')) + "'")
        .output;
}

class VerifyRun : public ::testing::Test {
  protected:
    // The predictions hold two CpG SNVs with betas, a multi-allelic record at 20, a de novo CpG
    // SNV, a lowDp SNV at 40, a record at 50 with no alt but a beta beside a lowDp SNV there, and
    // an SNV on chr2.
    VerifyRun() {
        verify_test::write_vcf(
            dir.file("pred.vcf"),
            record("chr1", 10, "C", "T", "PASS", "CPG", "0.8") + record("chr1", 11, "G", "A", "PASS", "CPG", "0.6") +
                record("chr1", 20, "A", "G,T") + record("chr1", 30, "C", "T", "PASS", "CPGnovo", "0.5") +
                record("chr1", 40, "T", "C", "lowDp") + record("chr1", 50, "C", ".", "PASS", "CPG", "0.9") +
                record("chr1", 50, "C", "T", "lowDp", "CPG", "0.1") + record("chr2", 5, "G", "T"));
        // The truth holds SNVs at chr1:10, 20 and 40 and at chr2:6, and a deletion at chr1:25; the
        // predictions' call at 40 is filtered as lowDp.
        verify_test::write_vcf(dir.file("truth.vcf"),
                               record("chr1", 10, "C", "T") + record("chr1", 20, "A", "G") +
                                   record("chr1", 25, "AT", "A") + record("chr1", 40, "T", "C") +
                                   record("chr2", 6, "A", "G"),
                               true);
        // The competitor shares 10, 20 and chr2:5 with the predictions. It also has records
        // without an alt at 50, which the predictions also have, and at 60, which they do not.
        verify_test::write_vcf(dir.file("comp.vcf"), record("chr1", 10, "C", "T", "PASS", "CPG", "0.7") +
                                                         record("chr1", 20, "A", "G") +
                                                         record("chr1", 50, "C", ".", "PASS", "CPG", "0.85") +
                                                         record("chr1", 60, "C", ".", "PASS", "CPG", "0.1") +
                                                         record("chr2", 5, "G", "T") + record("chr2", 6, "A", "G"));
    }
    // Every run names pred.vcf as the predictions unless verify_files is called directly.
    ProgramRun verify(const std::string& options) const { return verify_files("pred.vcf " + options); }
    // `verify` with the predictions named in `arguments`, run in the test's directory.
    ProgramRun verify_files(const std::string& arguments) const {
        // The arguments pass through a shell, so redirections and <(...) in them take effect.
        // NO_COLOR=1 keeps colour codes out of the text compared with the golden files, and
        // $MELTOVA names the program under test.
        return run_shell("cd '" + dir.path().string() + "' && NO_COLOR=1 $MELTOVA verify " + arguments);
    }

    // Each test gets its own directory, and the constructor writes the three input files into it.
    test_support::TempDir dir;
};

TEST_F(VerifyRun, PrintsTheTextReportOfEachCombinationOfInputs) {
    struct Case {
        const char* options;
        const char* golden;
    };
    // Each combination of truth and competitor has its own golden report. Standard output must
    // match it byte for byte, and the log must hold the finished line.
    for (const Case& c :
         {Case{"--truth truth.vcf", "truth_only.txt"}, Case{"--competitor comp.vcf", "competitor_only.txt"},
          Case{"--truth truth.vcf --competitor comp.vcf -@ 1", "both.txt"}}) {
        const ProgramRun run = verify(c.options);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, test_support::read_file(std::filesystem::path(MELTOVA_VERIFY_GOLDEN_DIR) / c.golden))
            << c.options;
        EXPECT_TRUE(contains(run.err, " INFO meltova: Verification finished duration=")) << run.err;
    }
}

// bcftools counts the same PASS SNVs once multi-allelic records are split.
TEST_F(VerifyRun, SkipsMethylationValuesOutsideZeroToOneWithOneWarningPerFile) {
    // Writes a competitor whose betas at chr1:10, 50 and 60 are the given strings and whose chr2:5
    // beta is a valid 0.4.
    const auto competitor = [&](const char* name, const char* far, const char* missing, const char* below) {
        verify_test::write_vcf(dir.file(name), record("chr1", 10, "C", "T", "PASS", "CPG", far) +
                                                   record("chr1", 50, "C", ".", "PASS", "CPG", missing) +
                                                   record("chr1", 60, "C", ".", "PASS", "CPG", below) +
                                                   record("chr2", 5, "G", "T", "PASS", "CPG", "0.4"));
    };
    // 7e36 and -0.5 lie outside [0, 1] and nan is not a number, so all three must be skipped; the
    // other file gives '.' in their place.
    competitor("odd.vcf", "7e36", "nan", "-0.5");
    competitor("plain.vcf", ".", ".", ".");
    const ProgramRun odd = verify("--competitor odd.vcf");
    const ProgramRun plain = verify("--competitor plain.vcf");
    ASSERT_EQ(odd.status, 0) << odd.err;
    // Skipped values must leave the report exactly as if they were missing.
    EXPECT_EQ(odd.out, plain.out);
    const std::string warning = "Skipped methylation values that are not numbers from 0 to 1";
    EXPECT_TRUE(contains(odd.err, warning + " path=odd.vcf count=3")) << odd.err;
    // The first and last match are the same one, so the warning appears once for the file, with a
    // count of three.
    EXPECT_EQ(odd.err.find(warning), odd.err.rfind(warning)) << odd.err;
    EXPECT_FALSE(contains(plain.err, warning)) << plain.err;
}

TEST_F(VerifyRun, WarnsWhenTheFilesShareNoContig) {
    // The truth's contigs named without "chr", its header declaring them so.
    std::string header = verify_test::vcf_header(true);
    // Renames the declared contigs from chr1 and chr2 to 1 and 2, so the header agrees with the
    // records and only the names differ from the predictions'.
    for (const std::string name : {"1", "2"}) {
        const std::string declared = "ID=chr" + name;
        header.replace(header.find(declared), declared.size(), "ID=" + name);
    }
    test_support::write_file(dir.file("renamed.vcf"), header + record("1", 10, "C", "T") + record("2", 6, "A", "G"));
    const ProgramRun renamed = verify("--truth renamed.vcf");
    EXPECT_EQ(renamed.status, 0) << renamed.err;
    // Sharing no contig is a warning, not a failure; the plain truth must not raise it.
    EXPECT_TRUE(contains(renamed.err, "The files share no contig")) << renamed.err;
    EXPECT_FALSE(contains(verify("--truth truth.vcf").err, "share no contig"));
}

TEST_F(VerifyRun, CountsTheOverlapThatBcftoolsIsecFinds) {
    // norm -m- splits multi-allelic records into one record per alt. isec with -c none matches
    // only identical alleles, keeps PASS records and SNPs on both sides, and writes 0000.vcf with
    // records private to the first file, 0001.vcf with those private to the second and 0002.vcf
    // with the shared ones; grep -vc counts the non-header lines of each.
    const std::string script = fmt::format(
        "cd '{}' && for f in pred truth; do bcftools norm -m- -Oz -o $f.split.vcf.gz $f.vcf 2>/dev/null && "
        "bcftools index $f.split.vcf.gz; done && bcftools isec -c none -f PASS -i 'TYPE=\"snp\"' -i 'TYPE=\"snp\"' "
        "-p isec pred.split.vcf.gz truth.split.vcf.gz && for i in 0 1 2; do grep -vc '^#' isec/000$i.vcf; done",
        dir.path().string());
    const auto isec = test_support::run_command(script);
    ASSERT_EQ(isec.status, 0);
    int predictions_only = 0, truth_only = 0, both = 0;
    // The three counts are read in file order: predictions only, truth only, then both.
    ASSERT_EQ(std::sscanf(isec.output.c_str(), "%d %d %d", &predictions_only, &truth_only, &both), 3) << isec.output;
    const ProgramRun run = verify("--truth truth.vcf");
    // The report right-aligns each count in 15 columns after its label, so the expected lines are
    // rebuilt with the same padding.
    EXPECT_TRUE(
        contains(run.out, fmt::format("  Truth only:                 {:>15}\n  Predictions only:           {:>15}\n"
                                      "  Truth ∩ Predictions:        {:>15}\n",
                                      truth_only, predictions_only, both)))
        << run.out << isec.output;
}

// Methylation records with GT 0/0 are no variants, in the competitor's file as in the predictions.
TEST_F(VerifyRun, CountsTheAllelesTheGenotypesHoldOnBothSides) {
    std::string header = verify_test::vcf_header();
    // GT has to be declared before the #CHROM line so the records' GT:M5mC fields have a header
    // entry.
    header.insert(header.find("#CHROM"), "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">\n");
    const auto line = [](int pos, const char* ref, const char* alt, const char* gt) {
        return fmt::format("chr1\t{}\t.\t{}\t{}\t.\tPASS\tCPG\tGT:M5mC\t{}:0.5\n", pos, ref, alt, gt);
    };
    // In the predictions, 10 is 0/0 and 20 is 0/1; in the competitor, 10 and 30 are 0/0 and 20 is
    // 1/1. Only 20 holds an alternative allele, so it is the one shared variant and nothing is
    // private; counting the 0/0 records as variants would make 10 shared and 30 competitor only.
    test_support::write_file(dir.file("pred_gt.vcf"), header + line(10, "C", "T", "0/0") + line(20, "A", "G", "0/1"));
    test_support::write_file(dir.file("comp_gt.vcf"), header + line(10, "C", "T", "0/0") + line(20, "A", "G", "1/1") +
                                                          line(30, "C", "T", "0/0"));
    const ProgramRun run = verify_files("pred_gt.vcf --competitor comp_gt.vcf");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(contains(run.out,
                         "  Predictions only:                         0\n"
                         "  Predictions ∩ Competitor:                 1\n"
                         "  Competitor only:                          0\n"))
        << run.out;
}

TEST_F(VerifyRun, WritesJsonAndAPageThatLoadsOfflineInChromium) {
    const ProgramRun run = verify("--truth truth.vcf --competitor comp.vcf --output-json r.json --output-html r.html");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(contains(run.err, "Wrote JSON report path=r.json")) << run.err;
    EXPECT_TRUE(contains(run.err, "Wrote HTML report path=r.html")) << run.err;
    const auto tool =
        test_support::run_command("/usr/bin/python3 -m json.tool '" + dir.file("r.json").string() + "' > /dev/null");
    EXPECT_EQ(tool.status, 0);
    const std::string json = test_support::read_file(dir.file("r.json"));
    EXPECT_TRUE(json.starts_with("{\n  \"variants\": {\n    \"overlap\": {\n")) << json.substr(0, 100);
    // No temporary file is left beside the reports.
    int files = 0;
    // The three inputs plus r.json and r.html make five entries; a sixth would be a file left over
    // from writing the reports.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++files;
    EXPECT_EQ(files, 5);

    // The page checks need a local Chromium and are skipped without it.
    if (!std::filesystem::exists("/usr/bin/chromium")) GTEST_SKIP() << "/usr/bin/chromium is not installed";
    const std::string screenshot = std::string(MELTOVA_VERIFY_SCREENSHOT);
    // page_check.py loads the page in Chromium and saves a screenshot; the first line of its
    // output is a JSON object with the page's errors, requests and text, the summary table and the
    // set drawing.
    const auto page =
        test_support::run_command(fmt::format("/usr/bin/python3 '{}' /usr/bin/chromium '{}' '{}'",
                                              MELTOVA_VERIFY_PAGE_CHECK, dir.file("r.html").string(), screenshot));
    ASSERT_EQ(page.status, 0) << page.output;
    // The numbers of the JSON, as the page shows them, and nothing that went wrong.
    const std::string check = fmt::format(
        "/usr/bin/python3 -c 'import json,sys; p=json.loads(sys.argv[1]); d=json.load(open(sys.argv[2])); "
        "v=d[\"variants\"][\"predictions_vs_truth\"]; m=d[\"methylation\"]; t=p[\"text\"]; "
        "want=[\"Truth variants\".upper(), \"%.4f\" % v[\"f1\"], \"Positions compared\\t%d\" % m[\"n_compared\"], "
        "\"Pearson r\\t%.4f\" % m[\"pearson_r\"], \"FN\\t%d\\t\" % v[\"fn_count\"], \"No methylation\"]; "
        "print(p[\"errors\"], p[\"requests\"], [w in t for w in want])' '{}' '{}'",
        page.output.substr(0, page.output.find('\n')), dir.file("r.json").string());
    // Each value must appear as the page formats it from r.json: the heading in capitals, f1 with
    // four decimals, and table cells separated by tabs. The page must report no errors and no
    // requests, and, since there is methylation data, it must not show the No methylation text.
    const auto shown = test_support::run_command(check);
    EXPECT_EQ(shown.output, "[] [] [True, True, True, True, True, False]\n") << page.output;
    // The screenshot must start with the PNG signature.
    EXPECT_TRUE(test_support::read_file(screenshot).starts_with("\x89PNG"));
    // With a truth, the predictions and a competitor, the drawing has three circles on a 420 by
    // 320 area.
    EXPECT_EQ(venn_drawing(page.output), "420x320 165,145 255,145 210,225 Truth Predictions Competitor") << page.output;

    // A truth without a usable variant and no competitor: still the truth drawing, with no competitor circle.
    verify_test::write_vcf(dir.file("empty.vcf"), "");
    // An empty truth and no competitor give two circles on a smaller 380 by 220 area.
    ASSERT_EQ(verify("--truth empty.vcf --output-html e.html").status, 0);
    const auto empty =
        test_support::run_command(fmt::format("/usr/bin/python3 '{}' /usr/bin/chromium '{}' '{}'",
                                              MELTOVA_VERIFY_PAGE_CHECK, dir.file("e.html").string(), screenshot));
    ASSERT_EQ(empty.status, 0) << empty.output;
    EXPECT_EQ(venn_drawing(empty.output), "380x220 155,110 225,110 Truth Predictions") << empty.output;
}

// Every methylation value the same on both sides: no correlation, in the text, the JSON and the page alike. Two of the
// compared positions hold a PASS variant call, a CpG and a de novo one.
TEST_F(VerifyRun, ReportsTheCorrelationOfConstantValuesAsUndefined) {
    // The same four records go to both sides with every beta 0.5, so both sides are constant and
    // every difference is 0.
    const std::string records =
        record("chr1", 10, "C", "T", "PASS", "CPG", "0.5") + record("chr1", 11, "G", ".", "PASS", "CPG", "0.5") +
        record("chr1", 30, "C", "T", "PASS", "CPGnovo", "0.5") + record("chr1", 50, "C", ".", "PASS", "CPG", "0.5");
    verify_test::write_vcf(dir.file("flat_pred.vcf"), records);
    verify_test::write_vcf(dir.file("flat_comp.vcf"), records);
    const ProgramRun run =
        verify_files("flat_pred.vcf --competitor flat_comp.vcf --output-json f.json --output-html f.html");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(
        run.out.ends_with("Positions compared:                  4\n"
                          "Predictions only:                    0\n"
                          "Competitor only:                     0\n\n"
                          "Pearson r:                   undefined\n"
                          "R²:                          undefined\n"
                          "Mean |Δβ|:                      0.0000\n"))
        << run.out;
    const auto json = test_support::run_command(
        "/usr/bin/python3 -c 'import json,sys; m=json.load(open(sys.argv[1]))[\"methylation\"]; "
        "print(m[\"pearson_r\"], m[\"r_squared\"], m[\"mean_abs_diff\"])' '" +
        dir.file("f.json").string() + "'");
    // The JSON writes the undefined values as null, which Python reads as None, so the file stays
    // valid JSON.
    EXPECT_EQ(json.output, "None None 0.0\n");
    EXPECT_TRUE(contains(test_support::read_file(dir.file("f.json")), "\"pearson_r\": null,\n"));

    if (!std::filesystem::exists("/usr/bin/chromium")) GTEST_SKIP() << "/usr/bin/chromium is not installed";
    const auto page = test_support::run_command(fmt::format("/usr/bin/python3 '{}' /usr/bin/chromium '{}' '{}'",
                                                            MELTOVA_VERIFY_PAGE_CHECK, dir.file("f.html").string(),
                                                            std::string(MELTOVA_VERIFY_SCREENSHOT)));
    ASSERT_EQ(page.status, 0) << page.output;
    // Each argument is a piece of text the page must hold: four compared positions, a dash for r
    // and R² in the table and in the plot caption, and the capitalised heading after a dash. nan
    // and NaN must appear nowhere.
    const auto shown = test_support::run_command(
        "/usr/bin/python3 -c 'import json,sys; p=json.loads(sys.argv[1]); t=p[\"text\"]; "
        "print(p[\"errors\"], [w in t for w in sys.argv[2:]])' '" +
        page.output.substr(0, page.output.find('\n')) +
        "' 'Positions compared\t4\n' 'Pearson r\t\u2014\n' 'R\u00b2\t\u2014\n' "
        "'Mean |\u0394\u03b2|\t0.0000' '\u2014\nPEARSON R' 'r = \u2014, R\u00b2 = \u2014, n = 4' 'nan' 'NaN'");
    EXPECT_EQ(shown.output, "[] [True, True, True, True, True, True, False, False]\n") << page.output;
    // The report holds no count of positions excluded for a SNP: its row shows a dash.
    EXPECT_EQ(summary_rows(page.output),
              "Statistic\tValue\nPositions compared\t4\nExcluded (SNP)\t\u2014\nPredictions only\t0\n"
              "Competitor only\t0\nPearson r\t\u2014\nR\u00b2\t\u2014\nMean |\u0394\u03b2|\t0.0000\n")
        << page.output;
}

TEST_F(VerifyRun, FailsWithTheSpecifiedReports) {
    const test_support::Device full(test_support::DeviceKind::Full);
    // The test is skipped where the device is missing; the device receives standard output in the
    // write-failure case below.
    SKIP_WITHOUT_DEVICE(full);
    // The truth gets a CSI index and the competitor a tabix index, while pred.vcf stays
    // uncompressed and unindexed, which the region case relies on.
    verify_test::compress_and_index(dir.file("truth.vcf"), verify_test::Indexed::Csi);
    verify_test::compress_and_index(dir.file("comp.vcf"), verify_test::Indexed::Tbi);
    // Inputs of other kinds: a BAM of a few reads, the record stream `call` writes from it, a folder and a FIFO.
    std::string reads = "@HD\tVN:1.6\tSO:coordinate\n@SQ\tSN:chr1\tLN:1000\n";
    for (int i = 0; i < 4; ++i) reads += fmt::format("r{}\t0\tchr1\t101\t60\t8M\t*\t0\t0\tACGTACGT\tIIIIIIII\n", i);
    test_support::write_file(dir.file("reads.sam"), reads);
    test_support::write_file(dir.file("ref.fa"), ">chr1\n" + std::string(1000, 'A') + "\n");
    // samtools makes a sorted, indexed BAM, and call turns it into a record stream; the folder and
    // the FIFO are further inputs that are not VCF files.
    const ProgramRun made = run_shell("cd '" + dir.path().string() +
                                      "' && samtools sort -o reads.bam reads.sam && samtools index reads.bam && "
                                      "$MELTOVA call --no-ml reads.bam -r ref.fa -o calls.mpk.lz4 && mkdir folder && "
                                      "mkfifo fifo");
    ASSERT_EQ(made.status, 0) << made.err;
    struct Case {
        std::string options;
        std::string message;
    };
    // Each failure exits with status 1 and a chain of causes numbered from 0 in its message.
    const std::vector<Case> cases = {
        {"", "Error: \n   0: At least one of --truth or --competitor must be provided\n"},
        {"--truth missing.vcf", "   0: Failed to load truth variants\n   1: VCF file `missing.vcf` not found\n"},
        {"--truth truth.vcf.gz --competitor comp.vcf.gz -l chr1:1-20",
         "   0: Failed to load predictions variants\n   1: VCF index not found: `pred.vcf.csi`. Create with `bcftools "
         "index pred.vcf`\n"},
        // Both fail: the truth comes first.
        {"--truth missing-t.vcf --competitor missing-c.vcf",
         "   0: Failed to load truth variants\n   1: VCF file `missing-t.vcf` not found\n"},
        {"--truth truth.vcf --output-json pred.vcf", "   0: Input and output are the same file `pred.vcf`\n"},
        {"--truth truth.vcf > '" + full.path() + "'", "   0: Failed to write the text report to standard output\n"},
        {"--truth truth.vcf --output-json no/r.json --output-html r.html",
         "   0: Failed to create JSON output file\n   1: Could not create `no/r.json`\n   2: No such file or directory "
         "(os error 2)\n"},
        {"--truth calls.mpk.lz4 --output-html r.html",
         "   0: Failed to load truth variants\n   1: Failed to open VCF: calls.mpk.lz4\n"
         "   2: it is an LZ4 file, such as a record stream or a model, not a VCF or BCF file\n"},
        {"--truth reads.bam --output-html r.html",
         "   0: Failed to load truth variants\n   1: Failed to open VCF: reads.bam\n"
         "   2: it is a BAM file, not a VCF or BCF file\n"},
        {"--truth truth.vcf --competitor folder --output-html r.html",
         "   0: Failed to load competitor variants\n   1: Failed to open VCF: folder\n"
         "   2: it is a folder, not a VCF or BCF file\n"},
        // Read once, a pipe would stay one; the competitor is read for its variants and for its betas.
        {"--truth fifo --competitor fifo --output-html r.html",
         "   0: `fifo` is a pipe, which can be read only once: verify reads this input more than once; write it to a "
         "file first\n"},
        {"--truth truth.vcf --competitor <(cat comp.vcf) --output-html r.html",
         "` is a pipe, which can be read only once: verify reads this input more than once; write it to a file "
         "first\n"},
    };
    for (const Case& c : cases) {
        const ProgramRun run = verify(c.options);
        EXPECT_EQ(run.status, 1) << c.options;
        EXPECT_TRUE(contains(run.err, c.message)) << c.options << "\n" << run.err;
        EXPECT_FALSE(contains(run.err, "Verification finished")) << run.err;
        // Only the cases about missing files may say not found, so a file of the wrong kind is
        // never reported as missing.
        EXPECT_EQ(contains(run.err, "not found"), contains(c.message, "not found")) << run.err;
        EXPECT_FALSE(contains(run.err, "Exec format error")) << run.err;
    }
    // Naming pred.vcf as the JSON output was refused before anything was written, so the
    // predictions still hold their header.
    EXPECT_TRUE(contains(test_support::read_file(dir.file("pred.vcf")), "#CHROM"));
    // No failing run wrote the HTML report, even those that named r.html.
    EXPECT_FALSE(std::filesystem::exists(dir.file("r.html")));
    // When the JSON file cannot be created, the text report has already gone to standard output.
    EXPECT_TRUE(verify("--truth truth.vcf --output-json no/r.json").out.starts_with("\n=== Variant Verification"));
}

// A pipe serves an input read once, from its start to its end; one read by region, or by two loaders, is refused
// before anything is read from it.
TEST_F(VerifyRun, ReadsAPipeOnlyWhereItIsReadOnceWhole) {
    // Both files are compressed to .vcf.gz so a pipe can serve the compressed predictions.
    verify_test::compress_and_index(dir.file("pred.vcf"), verify_test::Indexed::Csi);
    verify_test::compress_and_index(dir.file("comp.vcf"), verify_test::Indexed::Csi);
    // The predictions and the truth are each read once, from start to end, so pipes give the same
    // report as the files.
    const ProgramRun once = verify_files("<(cat pred.vcf.gz) --truth <(cat truth.vcf)");
    EXPECT_EQ(once.status, 0) << once.err;
    EXPECT_EQ(once.out, test_support::read_file(std::filesystem::path(MELTOVA_VERIFY_GOLDEN_DIR) / "truth_only.txt"));

    // With a competitor given, the predictions are read more than once, so a pipe of predictions
    // is refused, and the message shows its /dev/fd path.
    const ProgramRun twice = verify_files("<(cat comp.vcf.gz) --truth truth.vcf --competitor comp.vcf.gz");
    EXPECT_EQ(twice.status, 1);
    EXPECT_TRUE(contains(twice.err, "Error: \n   0: `/dev/fd/")) << twice.err;
    EXPECT_TRUE(contains(twice.err,
                         "` is a pipe, which can be read only once: verify reads this input more than once; write it "
                         "to a file first\n"))
        << twice.err;
    // The refusal comes before any read, so no decoding error follows it.
    EXPECT_FALSE(contains(twice.err, "damaged or truncated")) << twice.err;

    ASSERT_EQ(run_shell("mkfifo '" + dir.file("fifo").string() + "'").status, 0);
    // A region query needs an index and a FIFO can have none, so the truth is refused even though
    // only one loader reads it.
    const ProgramRun indexed = verify_files("pred.vcf.gz --truth fifo -l chr1");
    EXPECT_EQ(indexed.status, 1);
    EXPECT_TRUE(contains(indexed.err,
                         "   0: Failed to load truth variants\n   1: Failed to open indexed VCF: fifo\n   2: it is a "
                         "pipe, which cannot be indexed: it must be a file with its index beside it\n"))
        << indexed.err;
}

TEST_F(VerifyRun, ReadsRegionsThroughCsiOrTabixIndexes) {
    verify_test::compress_and_index(dir.file("pred.vcf"), verify_test::Indexed::Csi);
    verify_test::compress_and_index(dir.file("truth.vcf"), verify_test::Indexed::Tbi);
    // The region 11-20 includes both ends. The predictions keep 11 G>A and both alts of the split
    // record at 20, and the truth keeps only 20 A>G, so one call is shared and two are predictions
    // only; the deletion at 25 lies outside.
    const ProgramRun run = verify_files("pred.vcf.gz --truth truth.vcf.gz -l chr1:11-20");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(contains(run.out,
                         "  Truth only:                               0\n"
                         "  Predictions only:                         2\n"
                         "  Truth ∩ Predictions:                      1\n"))
        << run.out;
    // A contig that no file holds is an error, reported while the predictions are loaded.
    const ProgramRun absent = verify_files("pred.vcf.gz --truth truth.vcf.gz -l chr3");
    EXPECT_EQ(absent.status, 1);
    EXPECT_TRUE(contains(absent.err,
                         "   0: Failed to load predictions variants\n   1: Chromosome `chr3` not found in "
                         "VCF\n"))
        << absent.err;
}

}  // namespace
}  // namespace meltova::testing
