// `meltova call` as users run it, on a small simulated TAPS sample with its truth.
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "call/ml/combined_model.hpp"
#include "random_flat_forest.hpp"
#include "support/command.hpp"
#include "support/files.hpp"
#include "support/simulated_sample.hpp"
#include "support/temp_dir.hpp"
#include "support/text.hpp"

namespace meltova::call {
namespace {

using test_support::lines_of;
using test_support::read_file;
using test_support::run_command;
using test_support::StandardError;

// Path of the meltova executable under test, given as a compile-time macro.
const std::string kProgram = MELTOVA_BINARY;

// One simulated sample and two small models are built once for the whole suite in a shared
// directory. Each test writes into its own out_ directory, so tests do not see each other's
// outputs.
class CallProgram : public ::testing::Test {
  protected:
    // The simulator writes truth.bam, its index, ref.fa, methylation.bed.gz and truth.vcf.gz into
    // data_, and the tests below read them. The fixed seed keeps the sample, and so every expected
    // count, the same from run to run.
    static void SetUpTestSuite() {
        data_ = new test_support::TempDir();
        const auto simulated =
            test_support::simulate_sample(data_->path(), "--genome-size 30000 --contigs 2 --seed 3 --threads 2");
        ASSERT_EQ(simulated.status, 0) << simulated.output;
        // Random trees score candidates as a trained model would, at a fraction of the built-in model's cost. Leaf
        // values in steps of 1/64 keep the GPU's f32 means equal to the CPU's.
        meltova::ml::MeltovaFlatModel small;
        small.cpg = grovekit::testing::random_flat_forest(8, 55, 24, 8, 1, 1.0F / 64);
        small.denovo = grovekit::testing::random_flat_forest(8, 56, 24, 8, 2, 1.0F / 64);
        small.others = grovekit::testing::random_flat_forest(8, 54, 24, 8, 3, 1.0F / 64);
        // All three allele classes share one Platt pair, so the small model and the failing model
        // differ only in their forests and in this pair.
        small.cpg_platt = small.denovo_platt = small.others_platt = {-8.0, 4.0};
        ASSERT_TRUE(meltova::call::ml::save_combined_model(small, small_model()).ok());
        // Means near 0.5 against a cut near 0.75: most alleles fail, many of them certainly so well before the end.
        meltova::ml::MeltovaFlatModel failing;
        failing.cpg = grovekit::testing::random_flat_forest(64, 55, 24, 8, 4, 1.0F / 64);
        failing.denovo = grovekit::testing::random_flat_forest(64, 56, 24, 8, 5, 1.0F / 64);
        failing.others = grovekit::testing::random_flat_forest(64, 54, 24, 8, 6, 1.0F / 64);
        failing.cpg_platt = failing.denovo_platt = failing.others_platt = {-8.0, 6.0};
        ASSERT_TRUE(meltova::call::ml::save_combined_model(failing, failing_model()).ok());
    }
    // Deletes the shared directory object that SetUpTestSuite allocated.
    static void TearDownTestSuite() {
        delete data_;
        data_ = nullptr;
    }

    static std::string dir() { return data_->path().string(); }
    // Each path is single-quoted because it is pasted into a shell command line.
    static std::string input() { return "'" + dir() + "/truth.bam' -r '" + dir() + "/ref.fa'"; }
    static std::string small_model() { return dir() + "/small.mpk.lz4"; }
    static std::string failing_model() { return dir() + "/failing.mpk.lz4"; }
    std::string out(const char* name) const { return (out_.path() / name).string(); }

    // Runs `meltova call` on the sample with `options`; standard error is captured with standard output.
    static test_support::CommandResult run_call(const std::string& options) {
        // NO_COLOR=1 keeps colour escape codes out of the captured text, so plain substring
        // searches on messages can match.
        return run_command("NO_COLOR=1 " + kProgram + " call " + input() + " " + options, StandardError::Capture);
    }
    // Without scoring.
    static test_support::CommandResult call(const std::string& options) { return run_call("--no-ml " + options); }
    // Scored with the small model of random trees.
    static test_support::CommandResult call_scored(const std::string& options) {
        return run_call("--model '" + small_model() + "' " + options);
    }

    // Static because suite-level setup creates it before any test object exists.
    static test_support::TempDir* data_;
    test_support::TempDir out_;
};

test_support::TempDir* CallProgram::data_ = nullptr;

// bcftools view -H prints only the data lines, so comparing its output ignores VCF headers and
// checks records alone.
std::string records_of(const std::string& path) {
    return run_command("bcftools view -H '" + path + "'", StandardError::Capture).output;
}

// One thread with default segments is compared against four threads with 700-base segments that
// overlap by 50. The VCF records and the BED bytes must match exactly. Requiring more than 100
// records keeps two empty outputs from passing.
TEST_F(CallProgram, GivesTheSameOutputForAnyThreadCountAndSegmentation) {
    const auto one = call_scored("--threads 1 -o '" + out("one.vcf") + "' --bed '" + out("one.bed") + "'");
    ASSERT_EQ(one.status, 0) << one.output;
    const auto many = call_scored("--threads 4 --segment-max-length 700 --segment-overlap 50 -o '" + out("many.vcf") +
                                  "' --bed '" + out("many.bed") + "'");
    ASSERT_EQ(many.status, 0) << many.output;
    const std::string records = records_of(out("one.vcf"));
    EXPECT_GT(lines_of(records).size(), 100u);
    EXPECT_EQ(records_of(out("many.vcf")), records);
    EXPECT_EQ(read_file(out("many.bed")), read_file(out("one.bed")));
}

// Skips only when the program reports it cannot create a GPU context. Any other failure still
// fails the test. The GPU scores must then give records identical to the CPU run.
TEST_F(CallProgram, ScoresOnTheGpuLikeOnTheCpu) {
    const auto gpu = call_scored("--gpu --threads 2 -o '" + out("gpu.vcf") + "'");
    if (gpu.status != 0 && gpu.output.find("Failed to initialise GPU context") != std::string::npos) {
        GTEST_SKIP() << "no Vulkan device";
    }
    ASSERT_EQ(gpu.status, 0) << gpu.output;
    ASSERT_EQ(call_scored("--threads 2 -o '" + out("cpu.vcf") + "'").status, 0);
    EXPECT_EQ(records_of(out("gpu.vcf")), records_of(out("cpu.vcf")));
}

// Unscored calls are compared with the simulated methylation truth.
TEST_F(CallProgram, CallsMethylationLevelsCloseToTheTruth) {
    ASSERT_EQ(call("--bed '" + out("calls.bed") + "'").status, 0);
    // The truth: per CpG (start, end) the methylation level of the top and of the bottom strand.
    std::map<std::pair<std::string, long>, double> truth;
    for (const std::string& line : lines_of(run_command("bgzip -dc '" + dir() + "/methylation.bed.gz'").output)) {
        std::istringstream fields(line);
        std::string contig, kind, haplotypes;
        long start = 0, end = 0;
        double top = 0, bottom = 0;
        // Header lines and lines missing any of the seven fields are skipped.
        if (line.starts_with('#') || !(fields >> contig >> start >> end >> kind >> haplotypes >> top >> bottom))
            continue;
        if (kind != "reference") continue;
        // The top-strand level is stored under the CpG's C at start, the bottom-strand level under
        // its G at start + 1, because BED calls are per position.
        truth[{contig, start}] = top;
        truth[{contig, start + 1}] = bottom;
    }
    double total = 0;
    std::size_t compared = 0;
    for (const std::string& line : lines_of(read_file(out("calls.bed")))) {
        std::istringstream fields(line);
        std::string contig, name, beta, strand;
        long start = 0, end = 0, unmod = 0, mod = 0, no_snp = 0, snp = 0, coverage = 0;
        if (line.starts_with('#') || !(fields >> contig >> start >> end >> name >> beta >> strand >> unmod >> mod >>
                                       no_snp >> snp >> coverage)) {
            continue;
        }
        const auto it = truth.find({contig, start});
        // Sites with under 10 reads, with no beta ("."), or with no truth entry are left out of
        // the average.
        if (coverage < 10 || beta == "." || it == truth.end()) continue;
        total += std::abs(std::stod(beta) - it->second);
        ++compared;
    }
    ASSERT_GT(compared, 300u);
    // The mean absolute difference between called beta and true level must stay below 0.12 over
    // more than 300 sites.
    EXPECT_LT(total / static_cast<double>(compared), 0.12);
}

TEST_F(CallProgram, BuiltInModelPassesTrueSnvsAndHoldsBackMethylationConversions) {
    // Neither --model nor --no-ml is given, so the built-in model scores the candidates. --all
    // keeps failing records in the output, so held-back conversions can be counted.
    ASSERT_EQ(run_call("--all -o '" + out("all.vcf") + "'").status, 0);
    std::set<std::string> true_snvs;  // "contig:pos:alt"
    // Each true SNV becomes a "contig:pos:alt" key, the same format as the query of the calls
    // below.
    for (const std::string& line :
         lines_of(run_command("bcftools query -i 'TYPE=\"snp\"' -f '%CHROM:%POS:%ALT\\n' '" + dir() + "/truth.vcf.gz'")
                      .output)) {
        true_snvs.insert(line);
    }
    ASSERT_GE(true_snvs.size(), 15U);
    std::size_t passed = 0, conversions = 0, held_back = 0;
    const std::string query =
        "bcftools query -f '%CHROM:%POS:%ALT\\t%REF\\t%FILTER\\t%INFO/CPG\\t[%GT]\\t%INFO/AD\\n' '" + out("all.vcf") +
        "'";
    for (const std::string& line : lines_of(run_command(query).output)) {
        std::istringstream fields(line);
        std::string key, ref, filter, cpg, gt, ad;
        ASSERT_TRUE(fields >> key >> ref >> filter >> cpg >> gt >> ad) << line;
        if (true_snvs.contains(key)) {
            // A true SNV counts only if it passes the filters and has a non-reference genotype.
            passed += filter == "PASS" && gt != "0/0";
        } else if (cpg == "1" && ref == "C" && key.ends_with(":T") && ad.find(',') != std::string::npos &&
                   std::stoi(ad.substr(ad.find(',') + 1)) >= 5) {
            // T reads at a CpG's C where the sample has no variant: methylated cytosines.
            ++conversions;
            held_back += filter.find("low_ml_score") != std::string::npos;
        }
    }
    // At least 80% of true SNVs must pass, and at least 95% of the C-to-T conversions at CpGs must
    // carry low_ml_score. The minimum counts keep both ratios from passing on too few sites.
    EXPECT_GE(static_cast<double>(passed), 0.8 * static_cast<double>(true_snvs.size()))
        << passed << " of " << true_snvs.size();
    ASSERT_GE(conversions, 20U);
    EXPECT_GE(static_cast<double>(held_back), 0.95 * static_cast<double>(conversions))
        << held_back << " of " << conversions;
}

TEST_F(CallProgram, WritesTheRecordStreamThatConvertTurnsIntoTheSameVcf) {
    // An -o name ending in .mpk.lz4 gets the record stream. The second run writes a VCF directly
    // with the same model for comparison.
    ASSERT_EQ(call_scored("-o '" + out("calls.mpk.lz4") + "'").status, 0);
    ASSERT_EQ(call_scored("-o '" + out("calls.vcf") + "'").status, 0);
    const auto converted =
        run_command(kProgram + " convert -i '" + out("calls.mpk.lz4") + "' -o '" + out("converted.vcf") + "'",
                    StandardError::Capture);
    ASSERT_EQ(converted.status, 0) << converted.output;
    EXPECT_EQ(records_of(out("converted.vcf")), records_of(out("calls.vcf")));
}

TEST_F(CallProgram, StopsScoringFailingAllelesOnlyWhereNoOutputShowsTheirScores) {
    const std::string model = "--model '" + failing_model() + "' ";
    // Debug logging for the calc_ml module makes the program report tree_walks and
    // full_tree_walks; the counts are summed over all lines.
    const auto stopped = run_command("NO_COLOR=1 MELTOVA_LOG=meltova::call::process::calc_ml=debug " + kProgram +
                                         " call " + input() + " " + model + "-o '" + out("calls.vcf") + "'",
                                     StandardError::Capture);
    ASSERT_EQ(stopped.status, 0) << stopped.output;
    double walked = 0;
    double full = 0;
    for (const std::string& line : lines_of(stopped.output)) {
        const auto walks = line.find(" tree_walks=");
        const auto all = line.find(" full_tree_walks=");
        if (walks == std::string::npos || all == std::string::npos) continue;
        // 12 and 17 are the lengths of " tree_walks=" and " full_tree_walks="; stod reads the
        // number there and ignores the rest of the line.
        walked += std::stod(line.substr(walks + 12));
        full += std::stod(line.substr(all + 17));
    }
    ASSERT_GT(full, 0.0) << stopped.output;
    // Fewer than 90% of the full walks means scoring stopped early for a noticeable share of the
    // failing alleles.
    EXPECT_LT(walked, 0.9 * full);

    // The record stream keeps every exact score, and so does `--all`, which shows failing scores too: converted,
    // the streams give the records of the direct runs.
    ASSERT_EQ(run_call(model + "--all -o '" + out("all.vcf") + "'").status, 0);
    // Each pair is a stream run and its direct run with the same options: the plain default and
    // --all.
    for (const auto& [options, stream, direct] :
         {std::tuple{"", "calls.mpk.lz4", "calls.vcf"}, std::tuple{"--all ", "all.mpk.lz4", "all.vcf"}}) {
        ASSERT_EQ(run_call(model + options + "-o '" + out(stream) + "'").status, 0);
        const auto conversion =
            run_command(kProgram + " convert " + options + "-i '" + out(stream) + "' -o '" + out("converted.vcf") + "'",
                        StandardError::Capture);
        ASSERT_EQ(conversion.status, 0) << conversion.output;
        EXPECT_EQ(records_of(out("converted.vcf")), records_of(out(direct))) << direct;
    }
    // The --all output must show failing records, so the comparison above covered low_ml_score
    // records too.
    EXPECT_NE(records_of(out("all.vcf")).find("low_ml_score"), std::string::npos);
}

TEST_F(CallProgram, SettlesItsOutputs) {
    // Without -o the VCF goes to standard output; the shell pipe keeps its first line. With -c
    // alone the BED goes there instead.
    const auto vcf_to_stdout = call("2>/dev/null | head -1");
    EXPECT_EQ(vcf_to_stdout.output, "##fileformat=VCFv4.2\n");
    const auto bed_to_stdout = call("-c 2>/dev/null | head -1");
    EXPECT_TRUE(bed_to_stdout.output.starts_with("#chr\tstart\tend")) << bed_to_stdout.output;

    // A .bed name given to -o still succeeds: the warning is logged and the file holds BED
    // content.
    const auto switched = call("-o '" + out("calls.bed") + "'");
    EXPECT_EQ(switched.status, 0);
    EXPECT_NE(switched.output.find("did you mean to use `--bed` instead of `-o`/`--vcf`?"), std::string::npos);
    EXPECT_TRUE(read_file(out("calls.bed")).starts_with("#chr\tstart\tend"));

    // Refused before anything is written, so the shared path must not exist afterwards.
    const auto same = call("-o '" + out("same") + "' --bed '" + out("same") + "'");
    EXPECT_EQ(same.status, 1);
    EXPECT_NE(same.output.find("Unclear output choice"), std::string::npos) << same.output;
    EXPECT_FALSE(std::filesystem::exists(out("same")));

    // A VCF path in a directory that does not exist fails the run with a writer error.
    const auto missing_dir = call("-o '" + out("missing/calls.vcf") + "'");
    EXPECT_EQ(missing_dir.status, 1);
    EXPECT_NE(missing_dir.output.find("VCF writer error"), std::string::npos) << missing_dir.output;
}

TEST_F(CallProgram, WarnsOrFailsBeforeRunsThatCannotCallAnything) {
    // A one-base region only warns, and the run still succeeds.
    const auto one_base = call("--region chr1:100-100 -o '" + out("one.vcf") + "'");
    EXPECT_EQ(one_base.status, 0) << one_base.output;
    EXPECT_NE(one_base.output.find("Given range is one base long"), std::string::npos) << one_base.output;

    // The BAM has a header with no reference sequences. The run must fail at segment fetching with
    // status 1 and create no VCF.
    const auto no_sequence =
        run_command("printf '@HD\\tVN:1.6\\tSO:coordinate\\n' | samtools view -b -o '" + out("empty.bam") +
                        "' - && samtools index '" + out("empty.bam") + "' && " + kProgram + " call --no-ml '" +
                        out("empty.bam") + "' -r '" + dir() + "/ref.fa' -o '" + out("none.vcf") + "'",
                    StandardError::Capture);
    EXPECT_EQ(no_sequence.status, 1);
    EXPECT_NE(no_sequence.output.find("Could not fetch segments from BAM file"), std::string::npos)
        << no_sequence.output;
    EXPECT_FALSE(std::filesystem::exists(out("none.vcf")));
}

// Damaged alignment data in the middle of the BAM fails the segments that read it while the other workers run ahead:
// the run ends with status 1 and no outputs instead of waiting forever for the failed segment.
TEST_F(CallProgram, EndsARunWithAFailedSegmentWithStatusOneAndNoOutputs) {
    // The damaged copy keeps the original index, so segments are still found and only reading
    // their alignments fails.
    const std::string bam = out("damaged.bam");
    std::filesystem::copy_file(dir() + "/truth.bam", bam);
    std::filesystem::copy_file(dir() + "/truth.bam.bai", bam + ".bai");
    std::string bytes = read_file(bam);
    ASSERT_GT(bytes.size(), 4096u);
    // Past the header's block, before the end-of-file block.
    for (std::size_t at = bytes.size() / 2; at < bytes.size() / 2 + 64; ++at) bytes[at] = static_cast<char>(~bytes[at]);
    test_support::write_file(bam, bytes);
    // Both a single-threaded run and a four-threaded run with 500-base segments must fail. Neither
    // compressed output may be left behind.
    for (const char* threads : {"1", "4"}) {
        const auto run = run_command("NO_COLOR=1 " + kProgram + " call --no-ml '" + bam + "' -r '" + dir() +
                                         "/ref.fa' --threads " + threads + " --segment-max-length 500 -o '" +
                                         out("damaged.vcf.gz") + "' --bed '" + out("damaged.bed.gz") + "'",
                                     StandardError::Capture);
        EXPECT_EQ(run.status, 1) << threads << " threads: " << run.output;
        EXPECT_NE(run.output.find("Failed to process segment"), std::string::npos) << run.output;
        EXPECT_FALSE(std::filesystem::exists(out("damaged.vcf.gz"))) << threads;
        EXPECT_FALSE(std::filesystem::exists(out("damaged.bed.gz"))) << threads;
    }
}

}  // namespace
}  // namespace meltova::call
