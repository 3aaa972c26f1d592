/*
 * Checks how the verify command's options become a VerifyParams record. Each parse builds a fresh
 * verify command through VerifyParams::attach, runs cli::parse with an environment read from a
 * map, and hands the matches to VerifyParams::from_matches. An exit from the parser or an error
 * from the conversion comes back as a cli::Exit, and both kinds of refusal carry status 2. The
 * tests cover every option, the paths left absent, where the thread count comes from, refused
 * command lines and the help text.
 */
#include "verify/verify_params.hpp"

#include <map>
#include <variant>

#include <gtest/gtest.h>

#include "cli/help.hpp"
#include "cli/parser.hpp"

namespace meltova::verify {
namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A new command is built for each parse, so no state from one test's parse reaches another.
cli::Command verify_command() {
    cli::Command command("verify");
    VerifyParams::attach(command);
    return command;
}

// The record of `verify ARGS...` with the given environment, or the parser's exit.
std::variant<VerifyParams, cli::Exit> parse(std::vector<std::string> args,
                                            std::map<std::string, std::string> env = {}) {
    // The map is captured by value into the lookup. A name that is not in it reads as unset, so an
    // empty map behaves as an empty environment.
    const cli::EnvLookup lookup = [env](const std::string& name) -> std::optional<std::string> {
        const auto found = env.find(name);
        if (found == env.end()) return std::nullopt;
        return found->second;
    };
    auto outcome = cli::parse(verify_command(), args, lookup);
    if (auto* exit = std::get_if<cli::Exit>(&outcome)) return std::move(*exit);
    auto params = VerifyParams::from_matches(std::get<cli::Matches>(outcome));
    // A conversion error gets status 2, like the parser's own usage errors, so the refusal test
    // can expect 2 from either stage.
    if (!params.ok()) return cli::Exit{params.error().message(), 2};
    return std::move(params).value();
}

VerifyParams parsed(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
    auto outcome = parse(std::move(args), std::move(env));
    // The exit text becomes the test failure. The default record returned lets the test go on and
    // report its own mismatches.
    if (auto* exit = std::get_if<cli::Exit>(&outcome)) {
        ADD_FAILURE() << exit->text;
        return {};
    }
    return std::get<VerifyParams>(std::move(outcome));
}

TEST(VerifyOptions, BuildTheRecordFromEveryOption) {
    const VerifyParams params =
        parsed({"p.vcf.gz", "--truth", "t.vcf.gz", "--competitor", "c.bcf", "-l", "chr1", "--region", "chr2:100-200",
                "--output-json", "r.json", "--output-html", "r.html", "-@", "3"});
    EXPECT_EQ(params.predictions, "p.vcf.gz");
    EXPECT_EQ(params.truth, "t.vcf.gz");
    EXPECT_EQ(params.competitor, "c.bcf");
    // -l and --region fill the same list, in command-line order.
    ASSERT_EQ(params.regions.size(), 2u);
    EXPECT_EQ(params.regions[0].text(), "chr1");
    EXPECT_EQ(params.regions[1].text(), "chr2:100-200");
    EXPECT_EQ(params.output_json, "r.json");
    EXPECT_EQ(params.output_html, "r.html");
    EXPECT_EQ(params.threads, 3u);
    EXPECT_EQ(params.debug_string(),
              "VerifyParams { predictions: \"p.vcf.gz\", truth: Some(\"t.vcf.gz\"), competitor: Some(\"c.bcf\"), "
              "regions: [\"chr1\", \"chr2:100-200\"], output_json: Some(\"r.json\"), output_html: Some(\"r.html\"), "
              "threads: 3 }");
}

TEST(VerifyOptions, OnlyThePredictionsParseAndAbsentPathsStayAbsent) {
    const VerifyParams params = parsed({"missing.vcf"});
    EXPECT_EQ(params.predictions, "missing.vcf");
    EXPECT_FALSE(params.truth || params.competitor || params.output_json || params.output_html);
    EXPECT_TRUE(params.regions.empty());
    // Only the prefix is compared, so the default thread count is not pinned here; the predictions
    // path is not opened at parse time, so a missing file still parses.
    EXPECT_TRUE(params.debug_string().starts_with(
        "VerifyParams { predictions: \"missing.vcf\", truth: None, competitor: None, regions: [], output_json: None, "
        "output_html: None, threads: "));
}

TEST(VerifyOptions, ThreadsComeFromTheOptionBeforeTheEnvironment) {
    EXPECT_EQ(parsed({"p", "--threads", "5"}).threads, 5u);
    EXPECT_EQ(parsed({"p", "-@", "5"}).threads, 5u);
    EXPECT_EQ(parsed({"p"}, {{"MELTOVA_THREADS", "3"}}).threads, 3u);
    // With both given, the option's 7 wins over the environment's 3; an explicit 0 is kept as it
    // stands.
    EXPECT_EQ(parsed({"p", "-@", "7"}, {{"MELTOVA_THREADS", "3"}}).threads, 7u);
    EXPECT_EQ(parsed({"p", "-@", "0"}).threads, 0u);
}

TEST(VerifyOptions, RefusesMalformedCommandLines) {
    struct Case {
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        const char* names;
    };
    // Each refusal must name the argument at fault: no predictions, a region whose range runs from
    // 200 down to 100, an empty region, and a thread count that is not a number, given either as
    // the option or through MELTOVA_THREADS.
    const std::vector<Case> cases = {
        {{}, {}, "<PREDICTIONS>"},
        {{"p", "-l", "{chr1}:200-100"}, {}, "--region"},
        {{"p", "-l", ""}, {}, "--region"},
        {{"p", "--threads", "many"}, {}, "--threads"},
        {{"p"}, {{"MELTOVA_THREADS", "x"}}, "--threads"},
    };
    for (const Case& c : cases) {
        auto outcome = parse(c.args, c.env);
        ASSERT_TRUE(std::holds_alternative<cli::Exit>(outcome)) << c.names;
        const cli::Exit& exit = std::get<cli::Exit>(outcome);
        EXPECT_EQ(exit.status, 2);
        EXPECT_TRUE(contains(exit.text, c.names)) << exit.text;
    }
}

TEST(VerifyOptions, HelpShowsTheTextsUnderTheirHeadings) {
    const cli::EnvLookup no_env = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
    // With nothing set in the environment, the thread option shows an empty env value; value_or
    // turns a missing help text into one that fails every check.
    const std::string help = cli::render_help(verify_command(), {}, cli::HelpStyle::Short, no_env).value_or("");
    for (const char* part :
         {"Input Options:", "Predictions VCF file (output from meltova call)", "--truth <TRUTH>",
          "Ground truth VCF file (e.g., GIAB)", "Competitor VCF file (e.g., DRAGEN or another Meltova version)",
          "-l, --region <REGIONS>", "Regions to analyze (repeatable, e.g. -l chr1 -l chr2:100-200)",
          "Output Options:", "--output-json <OUTPUT_JSON>", "Write interactive HTML report to file",
          "Processing Options:", "-@, --threads <THREADS>", "[env: MELTOVA_THREADS=] [default: "}) {
        EXPECT_TRUE(contains(help, part)) << part << "\n" << help;
    }
}

}  // namespace
}  // namespace meltova::verify
