/*
 * Tests how the mbias subcommand's command line becomes an MBiasParams record. MBiasParams::attach
 * adds the options to a cli::Command, and cli::parse matches the arguments against them with an
 * environment lookup. MBiasParams::from_matches then builds the record or refuses it. The fixture
 * writes a real BED and a real reference file, because the file options must name existing files.
 * The tests cover the defaults and the fmt rendering of every field, the one-of-two input rule,
 * refused values, the R_SCRIPT_DIR fallback and the help headings.
 */
#include "mbias/mbias_params.hpp"

#include <map>
#include <variant>

#include <gtest/gtest.h>

#include "cli/help.hpp"
#include "cli/parser.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace meltova::mbias {
namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A fresh command is built for each parse or help render, so each one sees exactly the options
// that MBiasParams::attach adds.
cli::Command mbias_command() {
    cli::Command command("mbias");
    MBiasParams::attach(command);
    return command;
}

class MBiasOptions : public ::testing::Test {
  protected:
    MBiasOptions() {
        test_support::write_file(bed_, "chr1\t1\t2\n");
        test_support::write_file(reference_, ">chr1\nACGT\n");
    }

    // The parse result of `mbias ARGS...` with the given environment, as the record or the parser's exit.
    std::variant<MBiasParams, cli::Exit> parse(std::vector<std::string> args,
                                               std::map<std::string, std::string> env = {}) {
        // The lambda captures its own copy of the map, so it stays valid for the whole parse; any
        // name missing from the map reads as unset.
        const cli::EnvLookup lookup = [env](const std::string& name) -> std::optional<std::string> {
            const auto found = env.find(name);
            if (found == env.end()) return std::nullopt;
            return found->second;
        };
        auto outcome = cli::parse(mbias_command(), args, lookup);
        // A parser exit, whether an error or help text, is returned as it is. A refusal from
        // from_matches is wrapped as an Exit with status 2, so both kinds of refusal look the same
        // to the tests.
        if (auto* exit = std::get_if<cli::Exit>(&outcome)) return std::move(*exit);
        auto params = MBiasParams::from_matches(std::get<cli::Matches>(outcome));
        if (!params.ok()) return cli::Exit{params.error().message(), 2};
        return std::move(params).value();
    }

    // Returns the record for an accepted command line. On a refusal it records a test failure
    // carrying the parser's text and returns a default MBiasParams, so the test can go on.
    MBiasParams parsed(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
        auto outcome = parse(std::move(args), std::move(env));
        if (auto* exit = std::get_if<cli::Exit>(&outcome)) {
            ADD_FAILURE() << exit->text;
            return {};
        }
        return std::get<MBiasParams>(std::move(outcome));
    }

    // The error text of a refused command line.
    std::string refused(std::vector<std::string> args) {
        // Returns the refusal text and requires exit status 2. An accepted command line counts as
        // a failure and yields an empty string.
        auto outcome = parse(std::move(args));
        if (auto* exit = std::get_if<cli::Exit>(&outcome)) {
            EXPECT_EQ(exit->status, 2);
            return exit->text;
        }
        ADD_FAILURE() << "accepted";
        return {};
    }

    test_support::TempDir dir_;
    // These paths are built after dir_ because members are initialized in declaration order. The
    // constructor body then writes the files at these paths.
    std::string bed_ = dir_.file("reads.bed").string();
    std::string reference_ = dir_.file("ref.fa").string();
};

// In the rendering an absent optional reads None, a present one reads Some("..."), and strings are
// quoted.
TEST_F(MBiasOptions, FillTheDefaultsAndRenderEveryField) {
    const MBiasParams params = parsed({"--bed", bed_});
    EXPECT_EQ(params.bed_file, bed_);
    EXPECT_FALSE(params.bam_file);
    EXPECT_EQ(params.include_flag, 3);
    EXPECT_EQ(params.exclude_flag, 3852);
    EXPECT_EQ(params.threads, 1);
    EXPECT_EQ(params.output_prefix, ".");
    EXPECT_EQ(params.tabix_path, "tabix");
    EXPECT_EQ(params.bcftools_path, "bcftools");
    EXPECT_EQ(params.meltova_path, "meltova");
    // The rendering lists every field in a fixed order, so adding or reordering a field breaks
    // this string.
    EXPECT_EQ(fmt::format("{}", params),
              "MBiasParams { bed_file: Some(\"" + bed_ +
                  "\"), bam_file: None, region: None, include_flag: 3, exclude_flag: 3852, read_length: None, "
                  "reference: None, vcf: None, no_vbias: false, no_gc: false, tabix_path: \"tabix\", bcftools_path: "
                  "\"bcftools\", meltova_path: \"meltova\", threads: 1, wgbs: false, output_prefix: \".\", "
                  "r_script_dir: None }");
}

TEST_F(MBiasOptions, ReadEveryOption) {
    // The BED path is given to --bam and the reference to --vcf because only the files' existence
    // is checked here. "-1" must be taken as the value of --include-flag, not as an option.
    const MBiasParams params = parsed({"--bam",
                                       bed_,
                                       "--region",
                                       "chr1:5-10",
                                       "--include-flag",
                                       "-1",
                                       "--exclude-flag",
                                       "0",
                                       "--read-length",
                                       "150",
                                       "--reference",
                                       reference_,
                                       "--vcf",
                                       reference_,
                                       "--no-vbias",
                                       "--no-gc",
                                       "--tabix-path",
                                       "/opt/tabix",
                                       "--bcftools-path",
                                       "bt",
                                       "--meltova-path",
                                       "m",
                                       "--threads",
                                       "8",
                                       "--wgbs",
                                       "--output-prefix",
                                       "out/x",
                                       "--r-script-dir",
                                       "rs"});
    EXPECT_EQ(fmt::format("{}", params),
              "MBiasParams { bed_file: None, bam_file: Some(\"" + bed_ +
                  "\"), region: Some(\"chr1:5-10\"), include_flag: -1, exclude_flag: 0, read_length: Some(150), "
                  "reference: Some(\"" +
                  reference_ + "\"), vcf: Some(\"" + reference_ +
                  "\"), no_vbias: true, no_gc: true, tabix_path: \"/opt/tabix\", bcftools_path: \"bt\", "
                  "meltova_path: \"m\", threads: 8, wgbs: true, output_prefix: \"out/x\", r_script_dir: "
                  "Some(\"rs\") }");
}

TEST_F(MBiasOptions, NeedExactlyOneOfBedAndBam) {
    // With neither input, the parser reports the whole group as one required argument; with both,
    // it reports the conflict between them.
    EXPECT_TRUE(contains(refused({}),
                         "the following required arguments were not provided:\n  <--bed <BED_FILE>|--bam "
                         "<BAM_FILE>>"));
    EXPECT_TRUE(contains(refused({"--bed", bed_, "--bam", bed_}),
                         "the argument '--bed <BED_FILE>' cannot be used with '--bam <BAM_FILE>'"));
}

// A directory, and a file path with a trailing slash, are refused just like a missing file. The
// refusal text must name the option at fault.
TEST_F(MBiasOptions, RefuseInputsThatAreNotExistingFiles) {
    const struct {
        std::vector<std::string> args;
        std::string option;
    } cases[] = {
        {{"--bed", dir_.file("missing.bed").string()}, "--bed"},
        {{"--bed", dir_.path().string()}, "--bed"},
        {{"--bed", bed_ + "/"}, "--bed"},
        {{"--bam", dir_.file("missing.bam").string()}, "--bam"},
        {{"--bed", bed_, "--reference", dir_.path().string()}, "--reference"},
        {{"--bed", bed_, "--vcf", dir_.file("missing.vcf").string()}, "--vcf"},
    };
    for (const auto& c : cases) EXPECT_TRUE(contains(refused(c.args), c.option)) << c.args[1];
}

TEST_F(MBiasOptions, RefuseMalformedValues) {
    // Each command line is refused for its own reason: a region with a braced contig and an end
    // before its start, a thread count past the int range, 4097 threads, a non-numeric read
    // length, and a single-value option given twice. Only the refusal itself is checked, not its
    // text.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--bed", bed_, "--region", "{chr1}:10-5"},
             {"--bed", bed_, "--threads", "2147483648"},
             {"--bed", bed_, "--threads", "4097"},
             {"--bed", bed_, "--read-length", "long"},
             {"--bed", bed_, "--include-flag", "1", "--include-flag", "2"},
         }) {
        refused(args);
    }
}

TEST_F(MBiasOptions, TakeTheScriptDirectoryFromTheOptionBeforeTheEnvironment) {
    // This path does not exist. Its acceptance shows the script directory is not checked while
    // parsing, and the option still takes precedence over R_SCRIPT_DIR.
    const std::string any = dir_.file("not-checked-here").string();
    EXPECT_FALSE(parsed({"--bed", bed_}).r_script_dir);
    EXPECT_EQ(parsed({"--bed", bed_}, {{"R_SCRIPT_DIR", "/from/env"}}).r_script_dir, "/from/env");
    EXPECT_EQ(parsed({"--bed", bed_, "--r-script-dir", any}, {{"R_SCRIPT_DIR", "/from/env"}}).r_script_dir, any);
}

TEST_F(MBiasOptions, ShowTheirHelpUnderTheirHeadings) {
    // The lambda answers every name with nothing, so the rendered help is the same in any
    // environment. value_or("") turns a missing render into failed checks below instead of a
    // crash.
    const std::string help = cli::render_help(mbias_command(), {}, cli::HelpStyle::Long, [](const std::string&) {
                                 return std::nullopt;
                             }).value_or("");
    // Each fragment fixes a heading together with the first option under it, the shown default of
    // --exclude-flag, or a long description with its blank line before the second paragraph.
    for (const char* part :
         {"Input Options:\n      --bed <BED_FILE>\n          Input per-read BED file (must be tabix indexed or "
          "indexable)\n",
          "Filter Options:\n      --region <REGION>\n", "[default: 3852]",
          "Processing Options:\n      --no-vbias\n          Do not generate V-bias plots (faster)\n",
          "Output Options:\n      --output-prefix <OUTPUT_PREFIX>\n",
          "      --r-script-dir <R_SCRIPT_DIR>\n          Override directory to find R scripts\n\n          When not "
          "set, tries to look for `$meltova_path/scripts` and `./scripts`\n"}) {
        EXPECT_TRUE(contains(help, part)) << part << "\n---\n" << help;
    }
}

}  // namespace
}  // namespace meltova::mbias
