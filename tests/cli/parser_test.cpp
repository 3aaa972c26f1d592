/*
 * Checks parse against the shared test tree. It covers option syntax, filling values from the
 * command line, then the environment, then defaults, plus global flags, multi-valued options,
 * error text with status and usage, help and version exits, and typed getters. parse returns
 * either Matches, holding nested SubcommandMatches for each chosen subcommand, or an Exit holding
 * text and a status. parsed and exited unpack that variant and record a failure if the other
 * alternative comes back. The environment always comes from a fixed map via env_of.
 */
#include "cli/parser.hpp"

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_tree.hpp"

namespace meltova::cli {
namespace {

using testing::tool;

// The map is moved into the lambda, so the lookup owns its variables and outlives the caller's
// map.
EnvLookup env_of(std::map<std::string, std::string> variables) {
    return [variables = std::move(variables)](const std::string& name) -> std::optional<std::string> {
        const auto it = variables.find(name);
        if (it == variables.end()) return std::nullopt;
        return it->second;
    };
}

std::variant<Matches, Exit> run(std::vector<std::string> args, const EnvLookup& env = env_of({})) {
    return parse(tool(), args, env);
}

// Checks that a subcommand was chosen and that it is the one named, then returns its matches.
const Matches& sub(const Matches& matches, std::string_view name) {
    const SubcommandMatches* chosen = matches.subcommand();
    EXPECT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->name, name);
    return chosen->matches;
}

Matches parsed(std::vector<std::string> args, const EnvLookup& env = env_of({})) {
    auto outcome = run(std::move(args), env);
    if (auto* exit = std::get_if<Exit>(&outcome)) {
        ADD_FAILURE() << "parse failed: " << exit->text;
        // Empty Matches let the test continue after the failure is recorded.
        return Matches();
    }
    return std::move(std::get<Matches>(outcome));
}

Exit exited(std::vector<std::string> args, const EnvLookup& env = env_of({})) {
    auto outcome = run(std::move(args), env);
    if (auto* exit = std::get_if<Exit>(&outcome)) return std::move(*exit);
    ADD_FAILURE() << "parse succeeded";
    // Returns a default Exit so the caller's checks still run after the failure.
    return {};
}

TEST(Parsing, AcceptsEveryFormOfAnOptionValue) {
    // These are short forms with a separate, attached and =-joined value, long forms with a space
    // and with =, the option before the positional, and "-vt4", where -v is a flag and t takes the
    // rest, 4, as its value.
    const std::vector<std::vector<std::string>> forms = {
        {"run", "in.bam", "-t", "4"},        {"run", "in.bam", "-t4"},         {"run", "in.bam", "-t=4"},
        {"run", "in.bam", "--threads", "4"}, {"run", "in.bam", "--threads=4"}, {"run", "--threads", "4", "in.bam"},
        {"run", "-vt4", "in.bam"},
    };
    for (const auto& args : forms) {
        const Matches matches = parsed(args);
        const Matches& run = sub(matches, "run");
        EXPECT_EQ(run.value("threads"), "4") << ::testing::PrintToString(args);
        EXPECT_EQ(run.source("threads"), ValueSource::CommandLine);
        EXPECT_EQ(run.value("input"), "in.bam");
    }
}

// The command line beats the environment, which beats the default, and source reports which one
// supplied the value.
TEST(Parsing, FillsAbsentOptionsFromEnvironmentThenDefault) {
    {
        const Matches matches = parsed({"run", "in.bam"});
        const Matches& run = sub(matches, "run");
        EXPECT_EQ(run.value("threads"), "8");
        EXPECT_EQ(run.source("threads"), ValueSource::Default);
        EXPECT_EQ(run.get<std::size_t>("threads").value(), 8u);
        EXPECT_EQ(run.get<double>("ratio").value(), 0.5);
        EXPECT_EQ(run.value("mode"), "fast");
        // output has no default, so without it on the command line it is absent.
        EXPECT_FALSE(run.contains("output"));
    }
    {
        const Matches matches = parsed({"run", "in.bam"}, env_of({{"TOOL_THREADS", "3"}}));
        EXPECT_EQ(sub(matches, "run").value("threads"), "3");
        EXPECT_EQ(sub(matches, "run").source("threads"), ValueSource::Env);
    }
    {
        const Matches matches = parsed({"run", "in.bam", "-t", "5"}, env_of({{"TOOL_THREADS", "3"}}));
        EXPECT_EQ(sub(matches, "run").value("threads"), "5");
        EXPECT_EQ(sub(matches, "run").source("threads"), ValueSource::CommandLine);
    }
}

// -v is global: whether it is given before, between or after the subcommands, every level's
// Matches sees it.
TEST(Parsing, AcceptsGlobalFlagAtAnyDepthAndShowsItEverywhere) {
    const std::vector<std::vector<std::string>> forms = {
        {"-v", "group", "a"}, {"group", "-v", "a"}, {"group", "a", "-v"}, {"--verbose", "group", "a"}};
    for (const auto& args : forms) {
        const Matches root = parsed(args);
        const Matches& group = sub(root, "group");
        const Matches& a = sub(group, "a");
        EXPECT_TRUE(root.flag("verbose")) << ::testing::PrintToString(args);
        EXPECT_TRUE(group.flag("verbose"));
        EXPECT_TRUE(a.flag("verbose"));
    }
    const Matches quiet = parsed({"group", "a"});
    EXPECT_FALSE(quiet.flag("verbose"));
    // An unset flag still reads as false, with source Default.
    EXPECT_EQ(quiet.get<bool>("verbose").value(), false);
    EXPECT_EQ(quiet.source("verbose"), ValueSource::Default);
}

TEST(Parsing, CollectsRepeatedDelimitedAndMultiValuedOptions) {
    // region collects one value per use, fields splits each value at commas and also repeats, and
    // tags takes several words after one flag, stopping at "-t".
    const Matches matches = parsed({"run", "in.bam", "-l", "chr1", "--region=chr2:1-5", "--fields", "a,b", "--fields",
                                    "c", "--tags", "MM", "ML", "-t", "2"});
    const Matches& run = sub(matches, "run");
    EXPECT_EQ(run.get_all<std::string>("region").value(), (std::vector<std::string>{"chr1", "chr2:1-5"}));
    EXPECT_EQ(run.get_all<std::string>("fields").value(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(run.get_all<std::string>("tags").value(), (std::vector<std::string>{"MM", "ML"}));
    EXPECT_EQ(run.value("threads"), "2");
}

TEST(Parsing, TakesNegativeNumbersAndDashAsValuesAndWordsAfterSeparatorAsPositionals) {
    // "-0.25" is taken as a value rather than an option, a lone "-" works both as an option value
    // and as a positional, and after "--" a word starting with a dash is a positional.
    const Matches negative = parsed({"run", "in.bam", "--ratio", "-0.25"});
    EXPECT_EQ(sub(negative, "run").get<double>("ratio").value(), -0.25);
    const Matches dash = parsed({"run", "-o", "-", "-"});
    EXPECT_EQ(sub(dash, "run").value("output"), "-");
    EXPECT_EQ(sub(dash, "run").value("input"), "-");
    const Matches separated = parsed({"run", "--", "-weird.bam"});
    EXPECT_EQ(sub(separated, "run").value("input"), "-weird.bam");
}

// One row of the error table: the arguments, the environment, the expected message and the usage
// expected below it.
struct ErrorCase {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string message;  // the text after "error: ", up to the usage
    std::string usage;

    // Lets gtest name a failing row by its arguments.
    friend void PrintTo(const ErrorCase& c, std::ostream* out) { *out << ::testing::PrintToString(c.args); }
};

class ParseErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ParseErrors, PrintErrorWithUsageAndExitWithStatusTwo) {
    const ErrorCase& c = GetParam();
    const Exit exit = exited(c.args, env_of(c.env));
    EXPECT_EQ(exit.status, 2);
    // The text must start with "error: " plus the message and must contain the usage followed by
    // the --help hint.
    EXPECT_EQ(exit.text.rfind("error: " + c.message + "\n", 0), 0u) << exit.text;
    EXPECT_NE(exit.text.find("\nUsage: " + c.usage + "\n\nFor more information, try '--help'.\n"), std::string::npos)
        << exit.text;
}

// The rows cover invalid values from the command line and the environment and case-sensitive
// choices ("Fast" is rejected). They also cover a missing positional, a repeated single-value
// option, a conflict, --format needing --output, and a missing value, including when the next word
// is an option. The rest are a stray positional, values on flags, -V and --version being top-level
// only, misspellings with a tip, a missing subcommand, and unknown subcommands with no close
// match.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseErrors,
    ::testing::Values(
        ErrorCase{{"run", "in.bam", "-t", "x"},
                  {},
                  "invalid value 'x' for '--threads <THREADS>': invalid digit found in string",
                  "tool run [OPTIONS] <INPUT>"},
        ErrorCase{{"run", "in.bam"},
                  {{"TOOL_THREADS", "many"}},
                  "invalid value 'many' for '--threads <THREADS>': invalid digit found in string",
                  "tool run [OPTIONS] <INPUT>"},
        ErrorCase{{"run", "in.bam", "--mode", "medium"},
                  {},
                  "invalid value 'medium' for '--mode <MODE>'\n  [possible values: fast, slow]",
                  "tool run [OPTIONS] <INPUT>"},
        ErrorCase{{"run", "in.bam", "--mode", "Fast"},
                  {},
                  "invalid value 'Fast' for '--mode <MODE>'\n  [possible values: fast, slow]",
                  "tool run [OPTIONS] <INPUT>"},
        ErrorCase{{"run"},
                  {},
                  "the following required arguments were not provided:\n  <INPUT>",
                  "tool run [OPTIONS] <INPUT>"},
        ErrorCase{{"run", "in.bam", "-t", "1", "-t", "2"},
                  {},
                  "the argument '--threads <THREADS>' cannot be used multiple times",
                  "tool run [OPTIONS] <INPUT>"},
        ErrorCase{{"run", "in.bam", "--all", "--fields", "a"},
                  {},
                  "the argument '--all' cannot be used with '--fields <FIELDS>'",
                  "tool run [OPTIONS] <INPUT>"},
        ErrorCase{{"run", "in.bam", "--format", "bed"},
                  {},
                  "the following required arguments were not provided:\n  --output <OUTPUT>",
                  "tool run [OPTIONS] <INPUT>"},
        ErrorCase{{"run", "in.bam", "--threads"},
                  {},
                  "a value is required for '--threads <THREADS>' but none was supplied",
                  "tool run [OPTIONS] <INPUT>"},
        ErrorCase{{"run", "in.bam", "--threads", "--all"},
                  {},
                  "a value is required for '--threads <THREADS>' but none was supplied",
                  "tool run [OPTIONS] <INPUT>"},
        ErrorCase{{"run", "in.bam", "extra"}, {}, "unexpected argument 'extra' found", "tool run [OPTIONS] <INPUT>"},
        ErrorCase{{"run", "in.bam", "--all=yes"},
                  {},
                  "unexpected value 'yes' for '--all' found; no more were expected",
                  "tool run [OPTIONS] <INPUT>"},
        ErrorCase{{"run", "in.bam", "-v=1"},
                  {},
                  "unexpected value '1' for '-v' found; no more were expected",
                  "tool run [OPTIONS] <INPUT>"},
        ErrorCase{{"run", "-V"}, {}, "unexpected argument '-V' found", "tool run [OPTIONS] <INPUT>"},
        ErrorCase{{"run", "--version"}, {}, "unexpected argument '--version' found", "tool run [OPTIONS] <INPUT>"},
        ErrorCase{{"rnu"},
                  {},
                  "unrecognized subcommand 'rnu'\n\n  tip: a similar subcommand exists: 'run'",
                  "tool [OPTIONS] <COMMAND>"},
        ErrorCase{{"run", "in.bam", "--thread", "2"},
                  {},
                  "unexpected argument '--thread' found\n\n  tip: a similar argument exists: '--threads'",
                  "tool run [OPTIONS] <INPUT>"},
        ErrorCase{{"-v"},
                  {},
                  "'tool' requires a subcommand but one was not provided\n  [subcommands: run, group, help]",
                  "tool [OPTIONS] <COMMAND>"},
        ErrorCase{{"group", "-v"},
                  {},
                  "'tool group' requires a subcommand but one was not provided\n  [subcommands: a, help]",
                  "tool group [OPTIONS] <COMMAND>"},
        ErrorCase{{"group", "c"}, {}, "unrecognized subcommand 'c'", "tool group [OPTIONS] <COMMAND>"},
        ErrorCase{{"help", "nothing"}, {}, "unrecognized subcommand 'nothing'", "tool help [COMMAND]..."}));

// Hidden subcommands are only left out of listings; they parse like any other.
TEST(Parsing, HiddenCommandsParseNormally) {
    const Matches matches = parsed({"group", "b"});
    sub(sub(matches, "group"), "b");
    const Matches secret = parsed({"secret", "inner", "x"});
    EXPECT_EQ(sub(sub(secret, "secret"), "inner").value("name"), "x");
}

// A command that needs a subcommand but gets none exits with its short help and status 2, and a
// global flag before it does not change the text.
TEST(Parsing, CommandNeedingSubcommandGivenAloneExitsWithItsShortHelpAndStatusTwo) {
    const Exit root = exited({});
    EXPECT_EQ(root.status, 2);
    EXPECT_EQ(root.text.rfind("A tool\n\nUsage: tool [OPTIONS] <COMMAND>\n", 0), 0u) << root.text;

    const Exit group = exited({"group"});
    EXPECT_EQ(group.status, 2);
    EXPECT_EQ(group.text.rfind("Group of commands\n\nUsage: tool group [OPTIONS] <COMMAND>\n", 0), 0u) << group.text;
    const Exit verbose_group = exited({"-v", "group"});
    EXPECT_EQ(verbose_group.text, group.text);
}

// -h gives short help and --help long help. help run matches run --help, help works at any level,
// and -V still exits with the version when run follows it.
TEST(Parsing, HelpAndVersionExitWithStatusZero) {
    const Exit short_help = exited({"run", "-h"});
    const Exit long_help = exited({"run", "--help"});
    EXPECT_EQ(short_help.status, 0);
    EXPECT_EQ(long_help.status, 0);
    EXPECT_EQ(short_help.text.rfind("Run it\n\nUsage:", 0), 0u) << short_help.text;
    EXPECT_EQ(long_help.text.rfind("Run it\n\nIn detail.\n\nUsage:", 0), 0u) << long_help.text;

    EXPECT_EQ(exited({"help", "run"}).text, long_help.text);
    EXPECT_EQ(exited({"group", "help", "a"}).text, exited({"group", "a", "--help"}).text);
    EXPECT_EQ(exited({"help", "group", "a"}).text, exited({"group", "a", "--help"}).text);
    EXPECT_EQ(exited({"help"}).text, exited({"--help"}).text);
    EXPECT_EQ(exited({"help"}).status, 0);

    for (const auto& args : {std::vector<std::string>{"-V"}, std::vector<std::string>{"--version"},
                             std::vector<std::string>{"-V", "run"}}) {
        const Exit version = exited(args);
        EXPECT_EQ(version.status, 0);
        EXPECT_EQ(version.text, "tool 1.2.3\n");
    }
}

// Help ends parsing when it comes first; an error met earlier wins and gives status 2.
TEST(Parsing, HelpWinsOverLaterErrorsButNotEarlierOnes) {
    EXPECT_EQ(exited({"run", "-h", "--bogus"}).status, 0);
    EXPECT_EQ(exited({"run", "--bogus", "-h"}).status, 2);
}

// format is absent, so get fails and get_optional gives an empty optional; get<int> fails on
// in.bam with the parse message; get_all on a region list never given returns an empty list.
TEST(Matches, TypedGettersReportAbsentAndInvalidValues) {
    const Matches matches = parsed({"run", "in.bam", "-o", "out"});
    const Matches& run = sub(matches, "run");
    const auto missing = run.get<std::string>("format");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().message(), "the following required argument was not provided: format");
    EXPECT_FALSE(run.get_optional<std::string>("format").value().has_value());
    EXPECT_EQ(run.get_optional<std::string>("output").value(), "out");
    const auto wrong = run.get<int>("input");
    ASSERT_FALSE(wrong.ok());
    EXPECT_EQ(wrong.error().message(), "invalid value 'in.bam' for 'input': invalid digit found in string");
    EXPECT_TRUE(run.get_all<int>("region").value().empty());
}

}  // namespace
}  // namespace meltova::cli

namespace meltova::cli {
namespace {

// num_values(0, 1) makes the value optional. Given alone, or followed by another option, --ml
// takes its default_missing_value of 0.5; when it is not given at all it has no source.
TEST(Parsing, AnOptionalValueFallsBackToItsMissingValueWhenGivenAlone) {
    Command root("tool");
    root.arg(Arg::option("ml").value_name("THRESHOLD").num_values(0, 1).default_missing_value("0.5"));
    root.arg(Arg::flag("all"));
    const struct {
        std::vector<std::string> args;
        std::optional<std::string> value;
    } cases[] = {
        {{"--ml"}, "0.5"},          {{"--ml", "0.9"}, "0.9"}, {{"--ml=0.7"}, "0.7"},
        {{"--ml", "--all"}, "0.5"}, {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        auto outcome = parse(root, c.args, [](const std::string&) { return std::optional<std::string>(); });
        ASSERT_TRUE(std::holds_alternative<Matches>(outcome)) << std::get<Exit>(outcome).text;
        const Matches& matches = std::get<Matches>(outcome);
        if (c.value)
            EXPECT_EQ(matches.value("ml"), *c.value) << ::testing::PrintToString(c.args);
        else
            EXPECT_EQ(matches.source("ml"), std::nullopt);
    }
    // display puts the optional value in brackets.
    EXPECT_EQ(root.find_arg("ml")->display(), "--ml [<THRESHOLD>]");
}

}  // namespace
}  // namespace meltova::cli
