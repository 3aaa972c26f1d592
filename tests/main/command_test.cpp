/*
 * Tests the program's real command tree and its conversion into `Cli` records. Helpers parse with
 * an empty environment: `exited` expects the parser to stop with an `Exit`, `converted` expects
 * both parsing and `Cli::from_matches` to succeed, and `help` renders short or long help for a
 * command path. Tests cover which commands are listed or hidden, help and about texts, version and
 * error exits with their statuses, mapping each subcommand to its parameter record, and the exact
 * messages `from_matches` gives for trees it cannot convert. The debug text of several parameter
 * records is also checked.
 */
#include "main/command.hpp"

#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "cli/help.hpp"
#include "cli/parser.hpp"
#include "main/cli.hpp"
#include "utils/parallelism.hpp"

namespace meltova::app {
namespace {

// Every environment lookup comes back empty, so environment variables on the test machine cannot
// supply option values.
std::optional<std::string> no_env(const std::string&) { return std::nullopt; }

std::variant<cli::Matches, cli::Exit> parse(std::vector<std::string> args) {
    return cli::parse(command(), args, no_env);
}

// If parsing succeeds, the failure is recorded and an empty `Exit` is returned so the calling test
// continues and fails on its comparisons.
cli::Exit exited(std::vector<std::string> args) {
    auto outcome = parse(std::move(args));
    if (auto* exit = std::get_if<cli::Exit>(&outcome)) return std::move(*exit);
    ADD_FAILURE() << "parse succeeded";
    return {};
}

// Parsing runs first, then conversion; a failure at either stage is recorded with its text and a
// default `Cli` is returned.
Cli converted(std::vector<std::string> args) {
    auto outcome = parse(args);
    if (auto* exit = std::get_if<cli::Exit>(&outcome)) {
        ADD_FAILURE() << exit->text;
        return {};
    }
    auto cli = Cli::from_matches(std::get<cli::Matches>(outcome));
    if (!cli.ok()) {
        ADD_FAILURE() << cli.error().message();
        return {};
    }
    return std::move(cli).value();
}

// An absent render result becomes an empty string, so a bad path fails the comparisons instead of
// throwing.
std::string help(std::vector<std::string> path, cli::HelpStyle style = cli::HelpStyle::Short) {
    return cli::render_help(command(), path, style, no_env).value_or("");
}

// Collects the first word of each two-space-indented line after the "Commands:" heading and stops
// at the first line without that indent, which is the blank line ending the section.
std::vector<std::string> listed_commands(const std::string& text) {
    std::vector<std::string> names;
    const std::size_t start = text.find("\nCommands:\n");
    if (start == std::string::npos) return names;
    // 11 is the length of "\nCommands:\n" (one newline, nine letters, one newline), so `at` lands
    // on the first entry line.
    std::size_t at = start + 11;
    while (at < text.size() && text.compare(at, 2, "  ") == 0) {
        const std::size_t end = text.find_first_of(" \n", at + 2);
        // For a line such as "  call  Call methylated positions", the name runs from just after
        // the indent up to the next space: "call".
        names.push_back(text.substr(at + 2, end - at - 2));
        at = text.find('\n', at) + 1;
    }
    return names;
}

// `ml`, `verify` and `internal` are absent from the root list in both styles, yet `ml` and
// `internal` still list their own children when asked for directly. `help` always comes last.
TEST(CommandTree, ListsVisibleCommandsInOrderAndHidesMlVerifyAndInternal) {
    const std::vector<std::string> root = {"call", "per-read", "bam", "convert", "view", "mbias", "license", "help"};
    EXPECT_EQ(listed_commands(help({})), root);
    EXPECT_EQ(listed_commands(help({}, cli::HelpStyle::Long)), root);
    EXPECT_EQ(listed_commands(help({"ml"}, cli::HelpStyle::Long)), (std::vector<std::string>{"train", "pack", "help"}));
    EXPECT_EQ(listed_commands(help({"internal"}, cli::HelpStyle::Long)),
              (std::vector<std::string>{"shell-completions", "help"}));
    EXPECT_EQ(listed_commands(help({"bam"})), (std::vector<std::string>{"standard", "legacy", "help"}));
}

TEST(CommandTree, RootHelpShowsAboutsAndTheGlobalFlag) {
    // `rfind(text, 0) == 0` tests for a prefix. The short about has no final period, while the
    // long about has one and adds a documentation paragraph.
    EXPECT_EQ(help({}).rfind("Meltova -- detect genetic variants and methylated positions from short-read sequencing "
                             "data created using TET-Assisted Pyridine-Borane Sequencing\n\n"
                             "Usage: meltova [OPTIONS] <COMMAND>\n",
                             0),
              0u);
    const std::string long_help = help({}, cli::HelpStyle::Long);
    EXPECT_EQ(long_help.rfind("Meltova -- detect genetic variants and methylated positions from short-read "
                              "sequencing data created using TET-Assisted Pyridine-Borane Sequencing.\n\nSee the "
                              "documentation at " MELTOVA_DOCS_URL " for more information.\n\n",
                              0),
              0u)
        << long_help;
    // In long help the flag's description sits on its own lines, indented ten spaces, with blank
    // lines between paragraphs. In short help it shares the flag's line.
    EXPECT_NE(long_help.find("  -v, --verbose\n"
                             "          Enable more logging\n"
                             "\n"
                             "          You can also use the `MELTOVA_LOG` environment variable to configure logging "
                             "in a more precise way.\n"
                             "\n"
                             "          Note that trace-level logging is disabled in production builds.\n"),
              std::string::npos)
        << long_help;
    EXPECT_NE(help({}).find("  -v, --verbose  Enable more logging\n"), std::string::npos);
}

TEST(CommandTree, CommandsShowTheirOwnAboutsAndLongAbouts) {
    // Short help starts with the about and long help starts with the long about, so their first
    // lines differ.
    EXPECT_EQ(help({"call"}).rfind("Call methylated positions\n\nUsage: meltova call [OPTIONS] ", 0), 0u);
    EXPECT_EQ(help({"call"}, cli::HelpStyle::Long)
                  .rfind("Call methylated positions\n\nProcess TAPS-sequenced BAM files and call methylated "
                         "positions.\n\nIf no output file is specified",
                         0),
              0u);
    // Each long about ends with its last paragraph; `bam standard` and `bam legacy` have none.
    const std::vector<std::pair<std::vector<std::string>, std::string>> endings = {
        {{"call"}, "Use `--all` to get a full VCF file.\n\nUsage:"},
        {{"per-read"}, "plus some other metadata\n\nUsage:"},
        {{"bam"}, "methylation tags derived from Meltova calls.\n\nUsage:"},
        {{"bam", "standard"}, "that have methylation evidence\n\nUsage:"},
        {{"bam", "legacy"}, "compatible with tools like DRAGEN and Bismark\n\nUsage:"},
    };
    for (const auto& [path, ending] : endings) {
        EXPECT_NE(help(path, cli::HelpStyle::Long).find(ending), std::string::npos) << path.back();
    }
    EXPECT_NE(help({"bam"}).find("  legacy    Write BAM with \"legacy\" XR/XG/XM tags, compatible with tools like "
                                 "DRAGEN and Bismark\n"),
              std::string::npos);
    EXPECT_NE(help({"mbias"}, cli::HelpStyle::Long).find("install R and the necessary packages yourself.\n\n"),
              std::string::npos);
    // `verify` is hidden from listings but its help still renders when its path is named.
    EXPECT_NE(help({"verify"}, cli::HelpStyle::Long).find("and methylation beta correlation.\n\n"), std::string::npos);
    // Without a long about, --help shows the about.
    EXPECT_EQ(help({"convert"}, cli::HelpStyle::Long).rfind("Convert between different file formats\n\nUsage:", 0), 0u);
    EXPECT_EQ(help({"internal"}).rfind("Usage: meltova internal [OPTIONS] <COMMAND>\n", 0), 0u);
    EXPECT_NE(help({"internal", "shell-completions"}, cli::HelpStyle::Long)
                  .find("  <SHELL>\n          The shell to generate the completions for\n\n          [possible values: "
                        "bash, elvish, fish, nushell, powershell, zsh]\n"),
              std::string::npos);
}

// Only the root accepts `-V` and `--version`, with status 0. After `call` the flag is an unknown
// argument and the exit status is 2.
TEST(CommandTree, VersionOnlyOnTheRoot) {
    for (const auto& args : {std::vector<std::string>{"-V"}, std::vector<std::string>{"--version"}}) {
        const cli::Exit exit = exited(args);
        EXPECT_EQ(exit.status, 0);
        EXPECT_EQ(exit.text, "meltova 2.1.1\n");
    }
    const cli::Exit after_call = exited({"call", "-V"});
    EXPECT_EQ(after_call.status, 2);
    EXPECT_EQ(after_call.text.rfind("error: unexpected argument '-V' found\n", 0), 0u);
}

// With nothing after the program name or after a group, the exit text is that command's short
// help. The status is 2 rather than 0.
TEST(CommandTree, NoArgumentsOrALoneGroupPrintsHelpWithStatusTwo) {
    EXPECT_EQ(exited({}).status, 2);
    EXPECT_EQ(exited({}).text, help({}));
    for (const char* group : {"bam", "ml", "internal"}) {
        const cli::Exit exit = exited({group});
        EXPECT_EQ(exit.status, 2) << group;
        EXPECT_EQ(exit.text, help({group})) << group;
    }
}

// An unknown shell name is rejected at parse time, and the message lists the accepted values in
// alphabetical order.
TEST(CommandTree, UnknownShellIsAnErrorNamingTheAcceptedValues) {
    const cli::Exit exit = exited({"internal", "shell-completions", "tcsh"});
    EXPECT_EQ(exit.status, 2);
    EXPECT_EQ(exit.text.rfind("error: invalid value 'tcsh' for '<SHELL>'\n"
                              "  [possible values: bash, elvish, fish, nushell, powershell, zsh]\n",
                              0),
              0u)
        << exit.text;
}

// The `help` subcommand prints long help, whether it comes before `ml` or after it, and it reaches
// `pack` even though `ml` is hidden.
TEST(CommandTree, HelpSubcommandReachesHiddenAndNestedCommands) {
    EXPECT_EQ(exited({"help", "ml", "pack"}).text, help({"ml", "pack"}, cli::HelpStyle::Long));
    EXPECT_EQ(exited({"ml", "help", "pack"}).text, help({"ml", "pack"}, cli::HelpStyle::Long));
    EXPECT_EQ(exited({"help", "call"}).status, 0);
}

// `call` needs existing input paths; any readable file passes the command-line checks.
const std::vector<std::string> call_args = {"call", "-r", "/proc/self/exe", "/proc/self/exe"};

// `args` is taken by value, so the shared `call_args` is never modified.
std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// Each top-level command maps to its own alternative of `Cli::subcommand`. The groups nest: `bam`
// holds a style, `ml` holds a second variant, and `internal` holds a `Generate` variant.
TEST(Conversion, BuildsTheChosenSubcommandAndVerboseFromEitherSide) {
    EXPECT_TRUE(std::holds_alternative<call::CallParams>(converted(call_args).subcommand));
    EXPECT_TRUE(std::holds_alternative<call_reads::PerReadParams>(
        converted({"per-read", "-r", "/proc/self/exe", "/proc/self/exe"}).subcommand));
    EXPECT_TRUE(std::holds_alternative<convert::ConvertParams>(converted({"convert"}).subcommand));
    EXPECT_TRUE(std::holds_alternative<record_stream::MpkViewParams>(converted({"view", "in.mpk.lz4"}).subcommand));
    EXPECT_TRUE(std::holds_alternative<mbias::MBiasParams>(converted({"mbias", "--bam", "/proc/self/exe"}).subcommand));
    EXPECT_TRUE(std::holds_alternative<verify::VerifyParams>(converted({"verify", "calls.vcf.gz"}).subcommand));
    EXPECT_TRUE(std::holds_alternative<License>(converted({"license"}).subcommand));

    const std::vector<std::string> bam_args = {"-r", "/proc/self/exe", "/proc/self/exe", "/proc/self/exe"};
    const Cli legacy = converted(with({"bam", "legacy"}, bam_args));
    ASSERT_TRUE(std::holds_alternative<BamSubcommand>(legacy.subcommand));
    EXPECT_EQ(style_name(std::get<BamSubcommand>(legacy.subcommand).style), "Legacy");
    EXPECT_EQ(style_name(std::get<BamSubcommand>(converted(with({"bam", "standard"}, bam_args)).subcommand).style),
              "Standard");

    const Cli pack = converted({"ml", "pack", "/proc/self/exe", "/proc/self/exe", "/proc/self/exe"});
    ASSERT_TRUE(std::holds_alternative<MlSubcommand>(pack.subcommand));
    EXPECT_TRUE(std::holds_alternative<pack::PackModelParams>(std::get<MlSubcommand>(pack.subcommand)));
    EXPECT_TRUE(std::holds_alternative<train::TrainModelParams>(
        std::get<MlSubcommand>(converted({"ml", "train", "-r", "/proc/self/exe", "/proc/self/exe", "truth.vcf.gz"}).subcommand)));

    const Cli completions = converted({"internal", "shell-completions", "nushell"});
    const auto& generate = std::get<Generate>(completions.subcommand);
    EXPECT_EQ(std::get<ShellCompletions>(generate).shell, cli::Shell::Nushell);
    EXPECT_EQ(std::get<CliDocs>(std::get<Generate>(converted({"internal", "cli-docs", "-"}).subcommand)).output, "-");
    EXPECT_EQ(std::get<VcfDocs>(std::get<Generate>(converted({"internal", "vcf-docs", "x.md"}).subcommand)).output,
              "x.md");

    // `-v` is global: it counts before the subcommand, after its arguments, and between `bam` and
    // its style.
    EXPECT_FALSE(converted(call_args).verbose);
    EXPECT_TRUE(converted(with({"-v"}, call_args)).verbose);
    EXPECT_TRUE(converted(with(call_args, {"-v"})).verbose);
    EXPECT_TRUE(converted(with({"bam", "--verbose", "legacy"}, bam_args)).verbose);
}

// Only the VAF and depth thresholds are given, so the debug text still shows the default de novo
// depth of 2.
TEST(Conversion, CallReadsTheDeNovoAndMethylationThresholdsAfterTheVariantCallingOptions) {
    const Cli cli = converted(with(call_args, {"--cpg-novo-min-vaf", "0.3", "--m-min-depth", "5"}));
    ASSERT_TRUE(std::holds_alternative<call::CallParams>(cli.subcommand));
    const auto& params = std::get<call::CallParams>(cli.subcommand);
    EXPECT_EQ(params.denovo_cpg.cpg_novo_min_vaf, 0.3);
    EXPECT_EQ(params.methylation.thresholds.m_min_depth, 5u);
    const std::string debug = params.debug_string();
    const std::size_t denovo = debug.find(", denovo_cpg: DenovoParams { cpg_novo_min_depth: 2,");
    const std::size_t methylation =
        debug.find(", methylation: MethylationCallingParams { thresholds: ThresholdParams {");
    // Both the debug text and the help text must place the de novo and methylation fields after
    // the variant-calling ones and before `--bed`.
    EXPECT_LT(debug.find(", variant_calling: "), denovo) << debug;
    EXPECT_LT(denovo, methylation) << debug;
    EXPECT_LT(methylation, debug.find(", bed: ")) << debug;

    const std::string text = help({"call"});
    const std::size_t first = text.find("--cpg-novo-min-depth <CPG_NOVO_MIN_DEPTH>");
    const std::size_t last = text.find("--m-max-coverage <M_MAX_COVERAGE>");
    EXPECT_LT(text.find("--max-coverage <MAX_COVERAGE>"), first) << text;
    EXPECT_LT(first, last) << text;
    EXPECT_LT(last, text.find("--bed <BED>")) << text;
}

// A hand-built command tree, the arguments to parse against it, and the message `from_matches` is
// expected to report.
struct FailureCase {
    cli::Command tree;
    std::vector<std::string> args;
    std::string message;
};

// Every tree here parses without error, because it only declares names, but each one breaks an
// assumption `from_matches` makes about the real tree.
TEST(Conversion, ReportsResultsThatDisagreeWithTheRecords) {
    // Builds a root holding only the `verbose` flag (default "false"); each case then adds the
    // subcommand it needs to test.
    const auto root = [] {
        cli::Command root("meltova");
        root.arg(cli::Arg::flag("verbose").default_value("false"));
        return root;
    };
    std::vector<FailureCase> cases;
    cases.push_back({root(), {}, "a subcommand is required but one was not provided"});
    {
        cli::Command tree = root();
        tree.subcommand(cli::Command("frobnicate"));
        cases.push_back({std::move(tree), {"frobnicate"}, "the subcommand 'frobnicate' wasn't recognized"});
    }
    {
        // This tree has no `verbose` argument, so conversion fails on that missing argument before
        // it looks at `license`.
        cli::Command tree("meltova");
        tree.subcommand(cli::Command("license"));
        cases.push_back({std::move(tree), {"license"}, "the following required argument was not provided: verbose"});
    }
    {
        cli::Command tree = root();
        cli::Command bam("bam");
        bam.subcommand(cli::Command("modern"));
        tree.subcommand(std::move(bam));
        cases.push_back({std::move(tree), {"bam", "modern"}, "the subcommand 'modern' wasn't recognized"});
    }
    {
        cli::Command tree = root();
        tree.subcommand(cli::Command("ml"));
        cases.push_back({std::move(tree), {"ml"}, "a subcommand is required but one was not provided"});
    }
    {
        cli::Command tree = root();
        cli::Command internal("internal");
        internal.subcommand(cli::Command("shell-completions"));
        internal.subcommand(cli::Command("cli-docs"));
        tree.subcommand(std::move(internal));
        // `tree` is copied here because it is moved into the next case.
        cases.push_back(
            {tree, {"internal", "shell-completions"}, "the following required argument was not provided: shell"});
        cases.push_back(
            {std::move(tree), {"internal", "cli-docs"}, "the following required argument was not provided: output"});
    }
    for (const FailureCase& c : cases) {
        auto outcome = cli::parse(c.tree, c.args, no_env);
        // If the bare parser exits instead of matching, its exit text is printed, because that
        // means the case tree itself is wrong.
        ASSERT_TRUE(std::holds_alternative<cli::Matches>(outcome)) << std::get<cli::Exit>(outcome).text;
        const auto cli = Cli::from_matches(std::get<cli::Matches>(outcome));
        ASSERT_FALSE(cli.ok()) << ::testing::PrintToString(c.args);
        EXPECT_EQ(cli.error().message(), c.message);
    }
}

// The debug rendering lists every field in declaration order, including defaults such as input "-"
// and one thread. The output format is parsed from its command-line name "bcf".
TEST(Records, DebugRenderingNamesEveryField) {
    convert::ConvertParams params;
    params.output = "out.bcf";
    params.output_format = formats::OutputFormat::from_cli_name("bcf");
    EXPECT_EQ(fmt::format("{}", params),
              "ConvertParams { input: \"-\", input_format: None, output: \"out.bcf\", output_format: "
              "Some(VcfLike(Vcf(Bcf))), error_model: Novaseq6000, vcf_filter: RecordFilters { vcf_all: false, "
              "cpgs_only: false }, bed_params: BedRecordsFilterParams { include_empty: false }, ml_threshold: "
              "Probability(0.5), total_threads: 1 }");
    EXPECT_EQ(fmt::format("{}", verify::VerifyParams{}),
              "VerifyParams { predictions: \"\", truth: None, competitor: None, regions: [], output_json: None, "
              "output_html: None, threads: 2 }");
}

TEST(Records, DebugRenderingOfAnEmptyRecordIsItsName) {
    EXPECT_TRUE(fmt::format("{}", call_reads::PerReadParams{}).starts_with("PerReadParams { segments: ReaderParams {"));
    // A default-constructed `BamRewriteArgs` is checked in full. For the other two records only
    // the start of the text is checked, up to the nested reader record.
    EXPECT_EQ(fmt::format("{}", bam::BamRewriteArgs{}),
              "BamRewriteArgs { reader: ReaderParams { bam_file: \"\", fasta_file: \"\", region: None }, "
              "segment_max_length: 100000, threads: 1, calls_file: \"\", output: \"-\" }");
    EXPECT_TRUE(
        fmt::format("{}", train::TrainModelParams{}).starts_with("TrainModelParams { reader: ReaderParams {"));
}

}  // namespace
}  // namespace meltova::app
