/*
 * Tests the mbias launcher below the command line. script_arguments turns an MBiasParams into the
 * R script's argument list, and current_meltova_executable picks the program path passed to it.
 * mbias runs the steps in a fixed order: find the script directory and mbias.R, make a tabix index
 * for a BED that lacks one, then run the script and turn its end into a Status. The Launcher
 * fixture points both tabix and the script at recorders that save their arguments to files.
 * Whether each step ran, and with what arguments, is read back from those files.
 */
#include "mbias/mbias.hpp"

#include <gtest/gtest.h>

#include "stand_ins.hpp"
#include "support/files.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace meltova::mbias {
namespace {

using Path = std::filesystem::path;
using Args = std::vector<std::string>;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The expected lists fix the order: the input pair, the flags, the tool paths, the meltova path,
// the output prefix and the threads. After them come region, read length, reference and VCF when
// set, then the switches. Without a reference both --no-vbias and --no-gc are passed; with one,
// each is passed only when set.
TEST(ScriptArguments, FollowTheFixedOrderAndLeaveAbsentOptionsOut) {
    MBiasParams bed_only;
    bed_only.bed_file = "reads.bed.gz";
    const Args common = {"--include-flag",  "3",
                         "--exclude-flag",  "3852",
                         "--tabix-path",    "tabix",
                         "--bcftools-path", "bcftools",
                         "--meltova-path",  "/usr/bin/meltova",
                         "--output-prefix", ".",
                         "--threads",       "1"};

    MBiasParams everything;
    // The BAM path's invalid byte passes through unchanged. The reference's invalid byte is
    // expected as the replacement sequence EF BF BD.
    everything.bam_file = "in\xFF.bam";
    everything.region = std::get<types::RegionText>(types::RegionText::parse("chr2:5", "--region <REGION>"));
    everything.include_flag = -2;
    everything.exclude_flag = 0;
    everything.read_length = 151;
    everything.reference = "ref\xFF.fa";
    everything.vcf = "calls.vcf.gz";
    everything.tabix_path = "/opt/tabix";
    everything.bcftools_path = "/opt/bcftools";
    // script_arguments takes the meltova path from its second argument, so this field's value
    // never appears in the expected list.
    everything.meltova_path = "ignored here";
    everything.threads = 12;
    everything.wgbs = true;
    everything.output_prefix = "out/sample";

    MBiasParams switches_with_reference = bed_only;
    switches_with_reference.reference = "ref.fa";
    MBiasParams flags_with_reference = switches_with_reference;
    flags_with_reference.no_vbias = true;
    flags_with_reference.no_gc = true;
    MBiasParams region_only_contig = bed_only;
    region_only_contig.region = std::get<types::RegionText>(types::RegionText::parse("chrX", "--region <REGION>"));
    region_only_contig.vcf = "calls.vcf";

    // head is taken by value, so joining never changes common or the other lists.
    const auto joined = [&](Args head, const Args& tail) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    const struct {
        const char* name;
        MBiasParams params;
        std::string meltova_path;
        Args expected;
    } cases[] = {
        {"without a reference both switches are passed", bed_only, "/usr/bin/meltova",
         joined(joined({"--bed", "reads.bed.gz"}, common), {"--no-vbias", "--no-gc"})},
        {"with a reference and no flags neither is passed", switches_with_reference, "/usr/bin/meltova",
         joined(joined({"--bed", "reads.bed.gz"}, common), {"--reference", "ref.fa"})},
        {"the flags pass the switches with a reference", flags_with_reference, "/usr/bin/meltova",
         joined(joined({"--bed", "reads.bed.gz"}, common), {"--reference", "ref.fa", "--no-vbias", "--no-gc"})},
        {"a VCF alone does not keep the plots on", region_only_contig, "/usr/bin/meltova",
         joined(joined({"--bed", "reads.bed.gz"}, common),
                {"--region", "chrX", "--vcf", "calls.vcf", "--no-vbias", "--no-gc"})},
        {"every option", everything, "/given/meltova", {"--bam",           "in\xFF.bam",
                                                        "--include-flag",  "-2",
                                                        "--exclude-flag",  "0",
                                                        "--tabix-path",    "/opt/tabix",
                                                        "--bcftools-path", "/opt/bcftools",
                                                        "--meltova-path",  "/given/meltova",
                                                        "--output-prefix", "out/sample",
                                                        "--threads",       "12",
                                                        "--region",        "chr2:5",
                                                        "--read-length",   "151",
                                                        "--reference",     "ref\xEF\xBF\xBD.fa",
                                                        "--vcf",           "calls.vcf.gz",
                                                        "--wgbs"}},
    };
    for (const auto& c : cases) EXPECT_EQ(script_arguments(c.params, c.meltova_path), c.expected) << c.name;
}

// With the default path, the result is /proc/self/exe resolved, which is the running test binary
// on Linux. Any other value is returned unchanged.
TEST(CurrentMeltovaExecutable, IsTheRunningProgramOnlyForTheDefault) {
    MBiasParams params;
    EXPECT_EQ(params.current_meltova_executable(), std::filesystem::read_symlink("/proc/self/exe").string());
    params.meltova_path = "/opt/meltova/bin/meltova";
    EXPECT_EQ(params.current_meltova_executable(), "/opt/meltova/bin/meltova");
}

class Launcher : public ::testing::Test {
  protected:
    // The BED is not really compressed, which works here because tabix is a recorder. That
    // recorder creates "$3.tbi", the third argument after -p bed, so the index appears as real
    // tabix would make it.
    Launcher() {
        std::filesystem::create_directories(scripts_);
        test_support::write_file(bed_, std::string(testing::kPerReadRow));
        params_.bed_file = bed_.string();
        params_.r_script_dir = scripts_.string();
        params_.tabix_path = tabix_.string();
        testing::write_recorder(tabix_, dir_.file("tabix-args"), 0, "touch \"$3.tbi\"");
    }

    // Runs mbias while capturing info-level log lines. The status is set inside the capture and
    // read afterwards.
    Status run(std::string* log = nullptr) {
        std::optional<Status> status;
        const std::string lines = test_support::captured_log("info", [&] { status = mbias(params_); });
        if (log != nullptr) *log = lines;
        return std::move(*status);
    }

    Args script_args() const { return testing::recorded_arguments(dir_.file("script-args")); }
    // The tabix recorder's argument file exists only if tabix was started.
    bool tabix_ran() const { return std::filesystem::exists(dir_.file("tabix-args")); }
    void write_script(int exit_code = 0, std::string_view body = "") {
        testing::write_recorder(scripts_ / "mbias.R", dir_.file("script-args"), exit_code, body);
    }

    test_support::TempDir dir_;
    Path scripts_ = dir_.file("scripts");
    Path bed_ = dir_.file("reads.bed.gz");
    Path tabix_ = dir_.file("tabix-stand-in");
    MBiasParams params_;
};

// With an index already present, tabix is skipped and nothing is logged. The default meltova path
// sends the test binary's own path to the script at index 11.
TEST_F(Launcher, RunsTheScriptWithoutTabixWhenTheIndexExists) {
    test_support::write_file(bed_.string() + ".tbi", "");
    write_script();
    std::string log;
    const Status status = run(&log);
    ASSERT_TRUE(status.ok()) << status.error().one_line();
    EXPECT_FALSE(tabix_ran());
    EXPECT_EQ(log, "");
    const Args args = script_args();
    ASSERT_GE(args.size(), 14u);
    EXPECT_EQ(Args(args.begin(), args.begin() + 2), (Args{"--bed", bed_.string()}));
    EXPECT_EQ(args[10], "--meltova-path");
    EXPECT_EQ(args[11], std::filesystem::read_symlink("/proc/self/exe").string());
}

TEST_F(Launcher, IndexesTheBedBeforeTheScriptRuns) {
    // The script fails unless the index is already there when it starts.
    write_script(0, "test -e \"$2.tbi\" || exit 7");
    std::string log;
    const Status status = run(&log);
    ASSERT_TRUE(status.ok()) << status.error().one_line();
    // tabix must receive -p bed and the BED path. Success is logged with the index path.
    EXPECT_EQ(testing::recorded_arguments(dir_.file("tabix-args")), (Args{"-p", "bed", bed_.string()}));
    EXPECT_TRUE(contains(log, "INFO meltova::mbias: Created tabix index file path=\"" + bed_.string() + ".tbi\""))
        << log;
}

// The tabix path here cannot start, so success proves that no index step runs for a BAM.
TEST_F(Launcher, SkipsTheIndexStepForABam) {
    params_.bed_file.reset();
    params_.bam_file = "sample.bam";
    params_.tabix_path = dir_.file("no-such-tabix").string();
    write_script();
    const Status status = run();
    ASSERT_TRUE(status.ok()) << status.error().one_line();
    const Args args = script_args();
    ASSERT_GE(args.size(), 2u);
    EXPECT_EQ(Args(args.begin(), args.begin() + 2), (Args{"--bam", "sample.bam"}));
}

TEST_F(Launcher, TurnsTheScriptsOutcomeIntoTheResult) {
    const struct {
        int exit_code;
        std::string body;
        Args chain;
    } cases[] = {
        {3, "", {"R script exited with exit status: 3"}},
        {0, "kill -KILL $$", {"R script exited with signal: 9 (SIGKILL)"}},
    };
    // The index is made in advance, so the cases below test only the script step.
    test_support::write_file(bed_.string() + ".tbi", "");
    for (const auto& c : cases) {
        write_script(c.exit_code, c.body);
        const Status status = run();
        ASSERT_FALSE(status.ok());
        // A nonzero exit or a signal gives a chain with one entry. A script that cannot be
        // executed gives two entries, with the system error last.
        EXPECT_EQ(status.error().chain(), c.chain);
    }

    std::filesystem::permissions(scripts_ / "mbias.R", std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::remove);
    const Status not_executable = run();
    ASSERT_FALSE(not_executable.ok());
    EXPECT_EQ(not_executable.error().chain(),
              (Args{"Failed to execute mbias script", "Permission denied (os error 13)"}));
}

// Each case breaks one step, and the next is repaired in turn. An earlier failure must stop
// everything after it.
TEST_F(Launcher, StopsAtTheFirstFailingStep) {
    // No script: reported before tabix runs.
    Status status = run();
    ASSERT_FALSE(status.ok());
    // The missing-script error quotes the searched directory.
    EXPECT_EQ(status.error().chain(), (Args{"mbias script not found in \"" + scripts_.string() + "\""}));
    EXPECT_FALSE(tabix_ran());

    // A directory that does not exist: nothing starts.
    write_script();
    params_.r_script_dir = dir_.file("elsewhere").string();
    status = run();
    ASSERT_FALSE(status.ok());
    // Only the top message is checked here, not the full chain.
    EXPECT_EQ(status.error().message(), "Failed to find R scripts directory");
    EXPECT_FALSE(tabix_ran());

    // A tabix that cannot start: the script does not run.
    params_.r_script_dir = scripts_.string();
    params_.tabix_path = dir_.file("no-such-tabix").string();
    status = run();
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().chain(),
              (Args{"Failed to create tabix index file", "Failed to execute `tabix` to create index",
                    "No such file or directory (os error 2)"}));
    // The script did not run, so the tabix failure stopped the steps before it.
    EXPECT_TRUE(script_args().empty());
}

}  // namespace
}  // namespace meltova::mbias
