/*
 * Tests how CallParams settles its outputs and its thread count. figure_out_outputs is run on
 * hand-set fields: it decides where the VCF and the BED output go, may turn on CpGs-only output,
 * warns about a BED name given to -o, and refuses one file for both outputs. The thread option is
 * checked by parsing argument lists through cli::parse with a stubbed environment lookup, then
 * building CallParams::from_matches.
 */
#include "call/call_params.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/parser.hpp"
#include "support/log_capture.hpp"

namespace meltova::call {
namespace {

using Setting = std::optional<std::string>;

// One table row: the -o, --bed and -c settings given, then the values figure_out_outputs must
// leave and whether it must log the switch warning.
struct OutputCase {
    Setting vcf;
    Setting bed;
    bool cpgs_only;
    Setting want_vcf;
    Setting want_bed;
    bool want_cpgs_only;
    bool switched;  // the warning about a BED name given to -o
};

TEST(OutputChoice, SettlesWhereVcfAndBedGo) {
    const Setting none;
    // Traced rows: with nothing given, the VCF goes to "-" (standard output), and with -c alone
    // the BED goes there. "calls.bed" given to -o moves to the BED output, sets cpgs_only and
    // warns, even with a trailing slash. "calls.BED" stays a VCF, so the check is case-sensitive.
    // Once --bed is given, -o keeps its VCF even when it is "-".
    const OutputCase cases[] = {
        {none, none, false, "-", none, false, false},
        {none, none, true, none, "-", true, false},
        {"calls.bed", none, false, none, "calls.bed", true, true},
        {"out/calls.bed.gz", none, false, none, "out/calls.bed.gz", true, true},
        {"calls.BED", none, false, "calls.BED", none, false, false},
        {"calls.bed/", none, false, none, "calls.bed/", true, true},
        {"calls.vcf", none, true, "calls.vcf", none, true, false},
        {none, "calls.bed", false, none, "calls.bed", true, false},
        {"calls.vcf", "calls.bed", false, "calls.vcf", "calls.bed", false, false},
        {"-", "calls.bed", false, "-", "calls.bed", false, false},
        {"..", none, false, "..", none, false, false},
    };
    for (const OutputCase& c : cases) {
        CallParams params;
        params.vcf.vcf = c.vcf;
        params.bed.bed = c.bed;
        params.record_filters.cpgs_only = c.cpgs_only;
        // The log is captured at warn level, so the switch warning shows while debug and info
        // lines stay out.
        const std::string log =
            test_support::captured_log("warn", [&] { ASSERT_TRUE(params.figure_out_outputs().ok()); });
        // Labels each failure with both settings; "none" marks one left unset.
        const std::string what = c.vcf.value_or("none") + " / " + c.bed.value_or("none");
        EXPECT_EQ(params.vcf.vcf, c.want_vcf) << what;
        EXPECT_EQ(params.bed.bed, c.want_bed) << what;
        EXPECT_EQ(params.record_filters.cpgs_only, c.want_cpgs_only) << what;
        EXPECT_EQ(log.find("did you mean to use `--bed` instead of `-o`/`--vcf`?") != std::string::npos, c.switched)
            << what << ": " << log;
    }
}

TEST(OutputChoice, RefusesOneFileForBothOutputs) {
    // The third pair differs only by a doubled slash, so paths that name one file are refused as
    // well as identical strings; two "-" both mean standard output.
    const std::pair<const char*, const char*> cases[] = {
        {"-", "-"}, {"out.vcf", "out.vcf"}, {"dir//out.vcf", "dir/out.vcf"}};
    for (const auto& [vcf, bed] : cases) {
        CallParams params;
        params.vcf.vcf = vcf;
        params.bed.bed = bed;
        const Status outcome = params.figure_out_outputs();
        ASSERT_FALSE(outcome.ok()) << vcf;
        EXPECT_EQ(outcome.error().chain(),
                  (std::vector<std::string>{
                      "Unclear output choice",
                      "Can't write both VCF and BED output to the same file. Please specify different output files."}));
    }
}

// Builds CallParams as the CLI would. A program path and a -r reference are put in front of the
// test's arguments. The environment lookup answers only MELTOVA_THREADS, with `env`, so the real
// environment cannot change the result. A cli::Exit, such as a parse error, becomes an error
// Result carrying its text.
Result<CallParams> parse(std::vector<std::string> args, std::optional<std::string> env) {
    cli::Command command("call");
    CallParams::attach(command);
    args.insert(args.begin(), {"/proc/self/exe", "-r", "/proc/self/exe"});
    auto parsed = cli::parse(command, args, [&](const std::string& name) -> std::optional<std::string> {
        return name == "MELTOVA_THREADS" ? env : std::nullopt;
    });
    if (auto* exit = std::get_if<cli::Exit>(&parsed)) return Report(exit->text);
    return CallParams::from_matches(std::get<cli::Matches>(parsed));
}

TEST(ThreadOption, TakesTheCommandLineOverTheEnvironment) {
    const struct {
        std::vector<std::string> args;
        std::optional<std::string> env;
        std::size_t threads;
    } cases[] = {{{"--threads", "5"}, "3", 5}, {{"-@", "5"}, "3", 5}, {{}, "3", 3}, {{"--threads", "0"}, {}, 0}};
    for (const auto& c : cases) {
        auto params = parse(c.args, c.env);
        ASSERT_TRUE(params.ok()) << params.error().one_line();
        EXPECT_EQ(params->total_threads, c.threads);
    }
    // With neither an option nor the variable, some default of at least one thread is chosen. A
    // negative count fails to parse.
    auto defaulted = parse({}, std::nullopt);
    ASSERT_TRUE(defaulted.ok());
    EXPECT_GE(defaulted->total_threads, 1u);
    EXPECT_FALSE(parse({"--threads", "-1"}, std::nullopt).ok());
    // debug_string ends with the total_threads field, so its value is matched right before the
    // closing brace.
    EXPECT_NE(defaulted->debug_string().find(", total_threads: " + std::to_string(defaulted->total_threads) + " }"),
              std::string::npos);
}

}  // namespace
}  // namespace meltova::call
