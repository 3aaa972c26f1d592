// The `mbias` subcommand run through the program: exit statuses, the script's arguments and the error reports.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "bed/meltova1/meltova1_bed_format.hpp"
#include "bed/per_read/per_read.hpp"
#include "stand_ins.hpp"
#include "support/command.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace meltova::mbias {
namespace {

using Path = std::filesystem::path;
using Args = std::vector<std::string>;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Quotes text for sh. Each single quote inside becomes '\'' (close the quote, add an escaped
// quote, reopen), so a'b becomes 'a'\''b'.
std::string quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The exit status of the whole shell line, plus everything the program wrote to stderr.
struct ProgramRun {
    int status = -1;
    std::string err;
};

class MBiasProgram : public ::testing::Test {
  protected:
    // bgzip replaces the file with a .gz one, so bed_ is renamed to match. Each test therefore
    // starts with a compressed per-read BED that has no tabix index yet.
    MBiasProgram() {
        std::filesystem::create_directories(work_);
        test_support::write_file(bed_, std::string(testing::kPerReadRow));
        EXPECT_EQ(test_support::run_command("bgzip " + quote(bed_.string())).status, 0);
        bed_ += ".gz";
    }

    // Runs `PROGRAM mbias ARGS` in the work directory with the environment assignments `env`, without
    // R_SCRIPT_DIR unless `env` sets it.
    ProgramRun run(const std::string& args, const std::string& env = "", const std::string& program = MELTOVA_BINARY) {
        const Path err = dir_.file("stderr");
        // R_SCRIPT_DIR is unset before the assignments in env, so only a test that sets it has it.
        // The assignments prefix the program itself, so they apply to that one command. NO_COLOR=1
        // keeps color codes out of the log, so substring checks can match. stderr goes to a file
        // that is read back afterwards.
        const std::string line = "cd " + quote(work_.string()) + " && unset R_SCRIPT_DIR && " + env + " NO_COLOR=1 " +
                                 quote(program) + " mbias " + args + " 2>" + quote(err.string());
        ProgramRun run;
        run.status = test_support::run_command(line).status;
        run.err = test_support::read_file(err);
        return run;
    }

    // Returns the arguments the mbias.R recorder saved. It is empty when no script ran, which the
    // refusal tests rely on.
    Args script_args() const { return testing::recorded_arguments(dir_.file("script-args")); }
    // Writes mbias.R as a recorder in the scripts directory. Every script written this way records
    // into the same script-args file.
    void write_script(const Path& scripts, int exit_code = 0) {
        std::filesystem::create_directories(scripts);
        testing::write_recorder(scripts / "mbias.R", dir_.file("script-args"), exit_code);
    }

    test_support::TempDir dir_;
    Path work_ = dir_.file("work");
    Path bed_ = dir_.file("reads.bed");
};

TEST_F(MBiasProgram, RefusesACommandLineWithoutExactlyOneInput) {
    // Every refusal here exits with status 2 before any script starts.
    const ProgramRun neither = run("");
    EXPECT_EQ(neither.status, 2);
    EXPECT_TRUE(contains(neither.err, "<--bed <BED_FILE>|--bam <BAM_FILE>>")) << neither.err;
    const ProgramRun both = run("--bed " + quote(bed_.string()) + " --bam " + quote(bed_.string()));
    EXPECT_EQ(both.status, 2);
    EXPECT_TRUE(contains(both.err, "cannot be used with")) << both.err;
    const ProgramRun missing = run("--bed " + quote(dir_.file("missing.bed").string()));
    EXPECT_EQ(missing.status, 2);
    EXPECT_TRUE(contains(missing.err, "--bed")) << missing.err;
    EXPECT_TRUE(script_args().empty());
}

TEST_F(MBiasProgram, IndexesTheBedAndRunsTheScriptFromTheNamedDirectory) {
    const Path scripts = dir_.file("my scripts");
    write_script(scripts);
    // With -v, the DEBUG line that renders the parameters appears on stderr.
    const ProgramRun run =
        this->run("-v --bed " + quote(bed_.string()) + " --r-script-dir " + quote(scripts.string()) + " --threads 4");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(contains(run.err, " DEBUG main meltova: Running mbias command params=MBiasParams { bed_file: Some(\""))
        << run.err;
    EXPECT_TRUE(contains(run.err, "INFO main meltova::mbias: Created tabix index file")) << run.err;
    EXPECT_FALSE(contains(run.err, "finished")) << run.err;
    EXPECT_TRUE(std::filesystem::exists(bed_.string() + ".tbi"));
    // The default meltova path is passed to the script as the canonical path of the running
    // program.
    const Path program = std::filesystem::canonical(MELTOVA_BINARY);
    // No --reference is given, so both --no-vbias and --no-gc are appended after the fixed
    // options.
    EXPECT_EQ(script_args(),
              (Args{"--bed", bed_.string(), "--include-flag", "3", "--exclude-flag", "3852", "--tabix-path", "tabix",
                    "--bcftools-path", "bcftools", "--meltova-path", program.string(), "--output-prefix", ".",
                    "--threads", "4", "--no-vbias", "--no-gc"}));
}

TEST_F(MBiasProgram, IndexesABedWhoseNameBeginsWithADash) {
    // The copy sits in work_ under a name that begins with a dash, and is given by that relative
    // name.
    std::filesystem::copy_file(bed_, work_ / "-reads.bed.gz");
    const Path scripts = dir_.file("scripts");
    write_script(scripts);
    // The --bed= form keeps the dashed name as a value. The index must still appear beside the
    // file, and the script must receive the name unchanged.
    const ProgramRun run = this->run("--bed=-reads.bed.gz --r-script-dir " + quote(scripts.string()));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(std::filesystem::exists(work_ / "-reads.bed.gz.tbi"));
    const Args args = script_args();
    ASSERT_GE(args.size(), 2u);
    EXPECT_EQ(Args(args.begin(), args.begin() + 2), (Args{"--bed", "-reads.bed.gz"}));
}

TEST_F(MBiasProgram, FindsTheScriptsThroughTheEnvironmentAndTheWorkingDirectory) {
    const Path from_env = dir_.file("env-scripts");
    write_script(from_env);
    EXPECT_EQ(run("--bam " + quote(bed_.string()), "R_SCRIPT_DIR=" + quote(from_env.string())).status, 0);
    // Index 1 is the value after --bam, so this shows the script in R_SCRIPT_DIR was the one that
    // ran.
    EXPECT_EQ(script_args().at(1), bed_.string());

    // Removing the record means the next check cannot pass on the first run's arguments.
    std::filesystem::remove(dir_.file("script-args"));
    write_script(work_ / "scripts");
    EXPECT_EQ(run("--bam " + quote(bed_.string()) + " --meltova-path /opt/meltova").status, 0);
    // Index 11 is the value of --meltova-path. It comes after the input pair, the two flag pairs,
    // the two tool-path pairs and --meltova-path itself.
    EXPECT_EQ(script_args().at(11), "/opt/meltova");
}

TEST_F(MBiasProgram, FindsTheScriptsBesideTheProgramOrListsWhereItLooked) {
    // A copy of the program in a directory of its own, so that the search beside it is under the test's control.
    const Path bin = dir_.file("bin");
    std::filesystem::create_directories(bin);
    const Path program = bin / "meltova";
    std::filesystem::copy_file(MELTOVA_BINARY, program);

    // The copy has nothing beside it and work_ has no scripts folder. The error therefore lists
    // both places tried, the program's directory first, and exits with 1 rather than the 2 of a
    // refused command line.
    const ProgramRun none = run("--bam " + quote(bed_.string()), "", program.string());
    EXPECT_EQ(none.status, 1);
    EXPECT_TRUE(contains(none.err, "Error: ")) << none.err;
    EXPECT_TRUE(contains(none.err, "Failed to find R scripts directory")) << none.err;
    EXPECT_TRUE(contains(none.err, "Could not find R scripts directory. Tried the following paths: [\"" +
                                       (bin / "scripts").string() + "\", \"" + (work_ / "scripts").string() + "\"]"))
        << none.err;
    EXPECT_TRUE(contains(none.err, "--r-script-dir option or the R_SCRIPT_DIR environment variable.")) << none.err;

    // A script found beside the copy that exits with 3 makes the program fail with status 1 and
    // quote the script's status text. The script received the copy's own path.
    write_script(bin / "scripts", 3);
    const ProgramRun failed = run("--bam " + quote(bed_.string()), "", program.string());
    EXPECT_EQ(failed.status, 1);
    EXPECT_TRUE(contains(failed.err, "R script exited with exit status: 3")) << failed.err;
    EXPECT_EQ(script_args().at(11), program.string());
}

// Each file is judged before tabix runs. A refused file must leave its index state as it was and
// must not reach the script.
TEST_F(MBiasProgram, JudgesTheBedBeforeTabixIndexesIt) {
    const Path scripts = dir_.file("scripts");
    write_script(scripts);
    const std::string header(bed::PerRead::kHeader);
    const std::string calls_header(bed::Meltova1BedFormat::kHeader);
    const std::string calls_row = "chr1\t104\t105\t.\t1.00\t+\t0\t3\t5\t0\t8\tC/C\t99\t15\tREF\n";
    struct Case {
        std::string name;
        std::string text;
        std::string make;                // a shell command turning "{0}.txt" into "{0}"
        std::string why;                 // empty for a per-read BED
        std::vector<std::string> texts;  // in the error instead of "is not a per-read BED: {why}" and its suggestion
    };
    // Templates for making each case's file: fmt replaces {0} with the file's path, and the raw
    // text is written first to {0}.txt.
    const std::string bgzip = "bgzip -c '{0}.txt' > '{0}'";
    std::string reads;
    // The 20000 rows make the file large, so that cutting it at half its size leaves a file that
    // is whole at the start but lacks its end.
    for (int read = 0; read < 20000; ++read) reads += std::string(testing::kPerReadRow);
    const std::vector<Case> cases = {
        {"reads.bed.gz", header + "\n" + std::string(testing::kPerReadRow), bgzip, ""},
        {"headerless.bed.gz", std::string(testing::kPerReadRow), bgzip, ""},
        // tabix indexes an empty file, which the script reads as one without reads.
        {"empty.bed.gz", "", bgzip, ""},
        // tabix cannot index a file of no bytes.
        {"zero.bed.gz", "", "cp '{0}.txt' '{0}'", "it is empty (0 bytes)"},
        {"calls.vcf.gz", "##fileformat=VCFv4.2\n#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\tsample\n", bgzip,
         "it is a VCF file"},
        {"calls.bed.gz", calls_header + "\n" + calls_row, bgzip, "its header line is that of a calls BED"},
        {"reads.bam", "@SQ\tSN:chr1\tLN:1000\nr1\t0\tchr1\t100\t60\t4M\t*\t0\t0\tACGT\tIIII\n",
         "samtools view -b -o '{0}' '{0}.txt'", "it is a BAM file"},
        {"gzip.bed.gz",
         header + "\n" + std::string(testing::kPerReadRow),
         "gzip -c '{0}.txt' > '{0}'",
         "",
         {"`gzip.bed.gz` is not a per-read BED: it is a gzip-compressed BED file, which cannot be indexed: recompress "
          "it with `bgzip`",
          "zcat gzip.bed.gz | bgzip > gzip.bed.bgz\ntabix -p bed gzip.bed.bgz"}},
        // Cut in half after tabix indexed it whole.
        {"cut.bed.gz",
         header + "\n" + reads,
         bgzip +
             " && tabix -p bed '{0}' && head -c $(($(stat -c %s '{0}') / 2)) '{0}' > '{0}.cut' && mv '{0}.cut' '{0}'",
         "",
         {"\"cut.bed.gz\" ends without the BGZF end-of-file block",
          "The file is truncated: it was cut short while being written or copied"}},
    };
    for (const Case& test : cases) {
        const Path bed = work_ / test.name;
        test_support::write_file(bed.string() + ".txt", test.text);
        // fmt::runtime is needed because the template is chosen at run time, not known at compile
        // time.
        ASSERT_EQ(test_support::run_command(fmt::format(fmt::runtime(test.make), bed.string())).status, 0) << test.name;
        // Clearing the record keeps an earlier case's script run from counting for this one.
        std::filesystem::remove(dir_.file("script-args"));
        // Only the cut case already has an index before the run. A refused file must leave this
        // state unchanged, neither adding nor removing the .tbi.
        const bool indexed = std::filesystem::exists(bed.string() + ".tbi");
        const ProgramRun run = this->run("--bed " + quote(test.name) + " --r-script-dir " + quote(scripts.string()));
        // A case with no reason and no custom texts must be accepted: exit 0, an index present,
        // and a script that ran.
        if (test.why.empty() && test.texts.empty()) {
            EXPECT_EQ(run.status, 0) << test.name << "\n" << run.err;
            EXPECT_TRUE(std::filesystem::exists(bed.string() + ".tbi")) << test.name;
            EXPECT_FALSE(script_args().empty()) << test.name;
            continue;
        }
        EXPECT_EQ(run.status, 1) << test.name << "\n" << run.err;
        // By default the error has two parts: the reason, with the file name in backticks, and the
        // suggestion to write the file with meltova per-read. The gzip and cut cases give their
        // own texts instead.
        const std::vector<std::string> texts =
            test.texts.empty() ? std::vector<std::string>{"`" + test.name + "` is not a per-read BED: " + test.why,
                                                          "Write the per-read BED with `meltova per-read … --bed "
                                                          "reads.bed.gz`"}
                               : test.texts;
        for (const std::string& text : texts) EXPECT_TRUE(contains(run.err, text)) << test.name << "\n" << run.err;
        EXPECT_EQ(std::filesystem::exists(bed.string() + ".tbi"), indexed) << test.name;
        EXPECT_TRUE(script_args().empty()) << test.name;
    }
}

}  // namespace
}  // namespace meltova::mbias
