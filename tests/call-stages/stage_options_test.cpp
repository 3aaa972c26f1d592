/*
 * Tests the command-line options of the de novo and methylation stages from end to end. `tree`
 * attaches both parameter sets to one "call" subcommand, and `parse` runs the parser on the given
 * arguments after "call" with no environment. `parsed` then reads both parameter sets from the
 * subcommand's matches. Type errors surface as parser exits with status 2, while out-of-range
 * fractions are refused only when the matches are read. The checks cover defaults and their text
 * and JSON forms, range ends, missing fields, and the order of the help lines.
 */
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "call/denovo_cpg/denovo_params.hpp"
#include "call/denovo_cpg/denovo_params_json.hpp"
#include "call/methylation_filters/methylation_filters_json.hpp"
#include "call/methylation_filters/threshold_params.hpp"
#include "cli/help.hpp"
#include "cli/parser.hpp"

namespace meltova {
namespace {

using denovo_cpg::DenovoParams;
using methylation::MethylationCallingParams;
using methylation::ThresholdParams;

// Answers no environment lookup, so any value not given on the command line comes from the option
// defaults.
std::optional<std::string> no_env(const std::string&) { return std::nullopt; }

cli::Command tree() {
    cli::Command root("meltova");
    cli::Command call("call");
    // Both parameter sets attach to the same command, so their options share one help section and
    // one set of matches.
    DenovoParams::attach(call);
    MethylationCallingParams::attach(call);
    root.subcommand(std::move(call));
    return root;
}

std::variant<cli::Matches, cli::Exit> parse(std::vector<std::string> args) {
    // The test arguments are written without the subcommand name, which is added here.
    args.insert(args.begin(), "call");
    return cli::parse(tree(), args, no_env);
}

struct Parsed {
    DenovoParams denovo;
    MethylationCallingParams methylation;
};

Parsed parsed(std::vector<std::string> args) {
    auto outcome = parse(std::move(args));
    // A usage error or help exit is recorded as a test failure. The default-built result returned
    // with it keeps later comparisons from reading missing matches.
    if (auto* exit = std::get_if<cli::Exit>(&outcome)) {
        ADD_FAILURE() << exit->text;
        return {};
    }
    const cli::Matches& matches = std::get<cli::Matches>(outcome).subcommand()->matches;
    auto denovo = DenovoParams::from_matches(matches);
    auto methylation = MethylationCallingParams::from_matches(matches);
    // Reading succeeds only when every field is present and in range.
    if (!denovo.ok() || !methylation.ok()) {
        ADD_FAILURE() << "reading the matches failed";
        return {};
    }
    return {*denovo, *methylation};
}

TEST(StageOptions, DefaultToTheDocumentedThresholds) {
    const Parsed defaults = parsed({});
    EXPECT_EQ(defaults.denovo, DenovoParams{});
    EXPECT_EQ(defaults.methylation, MethylationCallingParams{});
    // Floating-point defaults print with a fractional part, such as 15.0, both here and in the
    // JSON below, while integer fields print without one.
    EXPECT_EQ(defaults.denovo.debug_string(),
              "DenovoParams { cpg_novo_min_depth: 2, cpg_novo_min_baseq: 15.0, cpg_novo_min_mapq: 50.0, "
              "cpg_novo_min_vaf: 0.2 }");
    EXPECT_EQ(defaults.methylation.debug_string(),
              "MethylationCallingParams { thresholds: ThresholdParams { m_vaf_min: 0.2, m_min_depth: 3, "
              "m_bq_ratio_min: 0.27, m_read_position_min: 0.2, m_read_position_max: 0.8, m_max_coverage: 1000 } }");
    EXPECT_EQ(denovo_cpg::to_json(defaults.denovo).dump(),
              R"({"cpg_novo_min_depth":2,"cpg_novo_min_baseq":15.0,"cpg_novo_min_mapq":50.0,"cpg_novo_min_vaf":0.2})");
    EXPECT_EQ(methylation::to_json(defaults.methylation).dump(),
              R"({"thresholds":{"m_vaf_min":0.2,"m_min_depth":3,"m_bq_ratio_min":0.27,"m_read_position_min":0.2,)"
              R"("m_read_position_max":0.8,"m_max_coverage":1000}})");
}

TEST(StageOptions, ReadEveryValueUpToTheEndsOfItsRange) {
    // This covers the separate and the "=" forms, an exponent ("1e1" reads as 10), and the largest
    // 32-bit count, 4294967295.
    const Parsed given =
        parsed({"--cpg-novo-min-depth", "0", "--cpg-novo-min-baseq", "20.5", "--cpg-novo-min-mapq", "1e1",
                "--cpg-novo-min-vaf=1", "--m-vaf-min", "0", "--m-min-depth", "4294967295", "--m-bq-ratio-min", "2",
                "--m-read-position-min", "0.1", "--m-read-position-max", "0.9", "--m-max-coverage", "7"});
    EXPECT_EQ(given.denovo, (DenovoParams{0, 20.5, 10, 1}));
    EXPECT_EQ(given.methylation.thresholds, (ThresholdParams{0, 4294967295u, 2, 0.1, 0.9, 7}));
}

TEST(StageOptions, RefuseFractionsOutsideZeroToOne) {
    // Both values pass the parser's type check and fail only the range check when the matches are
    // read, so the parse itself must succeed.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--cpg-novo-min-vaf=1.5"},
                                                 std::vector<std::string>{"--m-vaf-min", "-0.5"}}) {
        auto outcome = parse(args);
        ASSERT_TRUE(std::holds_alternative<cli::Matches>(outcome)) << args[0];
        const cli::Matches& matches = std::get<cli::Matches>(outcome).subcommand()->matches;
        // At least one of the two readers must refuse the value; which one depends on the option.
        EXPECT_FALSE(DenovoParams::from_matches(matches).ok() && MethylationCallingParams::from_matches(matches).ok())
            << args[0];
    }
}

TEST(StageOptions, RejectValuesOfTheWrongTypeAsUsageErrors) {
    // A missing value (the option given last) and an empty value are matched only on the option's
    // usage text, because the rest of their messages differs from the others.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--cpg-novo-min-depth", "-1"}, "invalid value '-1' for '--cpg-novo-min-depth <CPG_NOVO_MIN_DEPTH>'"},
        {{"--cpg-novo-min-depth", "2.5"}, "invalid value '2.5' for '--cpg-novo-min-depth <CPG_NOVO_MIN_DEPTH>'"},
        {{"--cpg-novo-min-vaf", "high"},
         "invalid value 'high' for '--cpg-novo-min-vaf <CPG_NOVO_MIN_VAF>': invalid float literal"},
        {{"--cpg-novo-min-baseq"}, "--cpg-novo-min-baseq <CPG_NOVO_MIN_BASEQ>"},
        {{"--m-min-depth", "4294967296"},
         "invalid value '4294967296' for '--m-min-depth <M_MIN_DEPTH>': number too large to fit in target type"},
        {{"--m-max-coverage", ""}, "--m-max-coverage <M_MAX_COVERAGE>"},
        {{"--m-bq-ratio-min", "0.27x"}, "invalid value '0.27x' for '--m-bq-ratio-min <M_BQ_RATIO_MIN>'"},
        {{"--m-read-position-max", "1,0"}, "invalid value '1,0' for '--m-read-position-max <M_READ_POSITION_MAX>'"},
    };
    for (const auto& [args, message] : cases) {
        SCOPED_TRACE(args[0]);
        auto outcome = parse(args);
        ASSERT_TRUE(std::holds_alternative<cli::Exit>(outcome));
        const cli::Exit& exit = std::get<cli::Exit>(outcome);
        // Exit status 2 marks a usage error.
        EXPECT_EQ(exit.status, 2);
        EXPECT_NE(exit.text.find(message), std::string::npos) << exit.text;
    }
}

TEST(StageOptions, NameTheFirstMissingFieldWhenTheMatchesLackThem) {
    // A bare command declares none of the options, so its matches lack every field.
    cli::Command bare("call");
    auto outcome = cli::parse(bare, {}, no_env);
    ASSERT_TRUE(std::holds_alternative<cli::Matches>(outcome));
    const cli::Matches& matches = std::get<cli::Matches>(outcome);
    auto denovo = DenovoParams::from_matches(matches);
    ASSERT_FALSE(denovo.ok());
    // Each reader names only its first missing field.
    EXPECT_EQ(denovo.error().message(), "the following required argument was not provided: cpg_novo_min_depth");
    auto methylation = MethylationCallingParams::from_matches(matches);
    ASSERT_FALSE(methylation.ok());
    EXPECT_EQ(methylation.error().message(), "the following required argument was not provided: m_vaf_min");
}

TEST(StageOptions, ShowTheirHelpUnderFilterOptionsInOrder) {
    const std::vector<std::string> path = {"call"};
    // `value_or("")` turns a missing help text into an empty string, so the heading check below
    // fails instead of the test crashing.
    const std::string text = cli::render_help(tree(), path, cli::HelpStyle::Short, no_env).value_or("");
    const std::size_t heading = text.find("Filter Options:\n");
    ASSERT_NE(heading, std::string::npos) << text;
    const std::vector<std::pair<std::string, std::string>> lines = {
        {"--cpg-novo-min-depth <CPG_NOVO_MIN_DEPTH>", "Minimum reads needed in support of de-novo CpG [default: 2]"},
        {"--cpg-novo-min-baseq <CPG_NOVO_MIN_BASEQ>", "Minimum base quality for de-novo CpGs [default: 15]"},
        {"--cpg-novo-min-mapq <CPG_NOVO_MIN_MAPQ>", "Minimum mapping quality for de-novo CpGs [default: 50]"},
        {"--cpg-novo-min-vaf <CPG_NOVO_MIN_VAF>", "Minimum variant allele frequency for de-novo CpGs [default: 0.2]"},
        {"--m-vaf-min <M_VAF_MIN>", "The minimum variant allele frequency [default: 0.2]"},
        {"--m-min-depth <M_MIN_DEPTH>", "The minimum number of reads to call a position as methylated [default: 3]"},
        {"--m-bq-ratio-min <M_BQ_RATIO_MIN>",
         "The minimum quality ratio `(ad_alt*bq_alt + 1) / (ad_ref*bq_ref + 1)` [default: 0.27]"},
        {"--m-read-position-min <M_READ_POSITION_MIN>",
         "The minimum relative position in read for alt allele evidence [default: 0.2]"},
        {"--m-read-position-max <M_READ_POSITION_MAX>",
         "The maximum relative position in read for alt allele evidence [default: 0.8]"},
        {"--m-max-coverage <M_MAX_COVERAGE>", "The maximum coverage depth for methylation calling [default: 1000]"},
    };
    // Each search starts at the end of the previous line found, so the options must appear in this
    // order below the heading.
    std::size_t at = heading;
    for (const auto& [option, help] : lines) {
        SCOPED_TRACE(option);
        // Option lines in the short help style start with six spaces, and the trailing space keeps
        // one option name from matching a longer one.
        const std::size_t start = text.find("      " + option + " ", at);
        ASSERT_NE(start, std::string::npos) << text;
        const std::size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end - start);
        // The help text, with its default, must end the line.
        EXPECT_EQ(line.substr(line.size() - help.size()), help) << line;
        at = end;
    }
}

}  // namespace
}  // namespace meltova
