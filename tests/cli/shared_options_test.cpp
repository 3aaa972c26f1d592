/*
 * Checks the shared thread and output options as a command sees them. Each case builds a
 * one-option Command, parses the given arguments with an environment lookup that answers only
 * MELTOVA_THREADS, and compares the parsed value or the exit status. The cases fix the order of
 * sources for threads: command line first, then environment, then default. They also cover the
 * 4096 limit for both signed and unsigned value types, and the help text that announces that
 * limit.
 */
#include "cli/shared_options.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "cli/command.hpp"
#include "cli/parser.hpp"

namespace meltova::cli {
namespace {

// Keeps the default text in a static, so the reference handed back stays valid for every parse
// that reaches it through default_text.
const std::string& three() {
    static const std::string text = "3";
    return text;
}

struct ThreadsCase {
    const char* name;
    ThreadsOption option;
    std::vector<std::string> args;
    std::optional<std::string> env;    // MELTOVA_THREADS
    std::optional<std::string> value;  // none: a command-line error
};

class ThreadsOptions : public testing::TestWithParam<ThreadsCase> {};

TEST_P(ThreadsOptions, TakeTheCommandsFormsEnvironmentDefaultAndValueType) {
    const ThreadsCase& param = GetParam();
    Command command("tool");
    command.arg(threads_option(param.option));
    // Answers only MELTOVA_THREADS and treats any other name as unset, so an option without an env
    // setting never sees the case's value.
    const auto outcome = parse(command, param.args, [&](const std::string& name) -> std::optional<std::string> {
        if (name == "MELTOVA_THREADS") return param.env;
        return std::nullopt;
    });
    // No expected value means parsing must stop with exit status 2, the status these tests expect
    // for a command-line error.
    if (!param.value) {
        ASSERT_TRUE(std::holds_alternative<Exit>(outcome));
        EXPECT_EQ(std::get<Exit>(outcome).status, 2);
        return;
    }
    // The Exit text is read only when the assertion fails, which is exactly when the outcome holds
    // an Exit.
    ASSERT_TRUE(std::holds_alternative<Matches>(outcome)) << std::get<Exit>(outcome).text;
    EXPECT_EQ(std::get<Matches>(outcome).value(param.option.id), param.value);
}

// The id differs from the long form: the value is stored under total_threads while users type
// --threads, as the LongFormOfAnotherId case shows.
const ThreadsOption kCallLike{
    .id = "total_threads", .help = "Number of threads", .env = "MELTOVA_THREADS", .default_text = &three};
// With no short form and no env, -@ is refused and MELTOVA_THREADS is ignored. The int32 value
// check lets -1 through, yet 4097 is still refused by the limit.
const ThreadsOption kMbiasLike{.short_name = '\0',
                               .help = "Number of threads to use",
                               .default_text = &three,
                               .value_check = &parse_error<std::int32_t>};

// Each generated test takes its name from the case's name field.
INSTANTIATE_TEST_SUITE_P(
    SharedOptions, ThreadsOptions,
    testing::Values(ThreadsCase{"ShortForm", kCallLike, {"-@", "2"}, "5", "2"},
                    ThreadsCase{"LongFormOfAnotherId", kCallLike, {"--threads=4"}, std::nullopt, "4"},
                    ThreadsCase{"EnvironmentWhenAbsent", kCallLike, {}, "5", "5"},
                    ThreadsCase{"DefaultLast", kCallLike, {}, std::nullopt, "3"},
                    ThreadsCase{"NegativeCountRefused", kCallLike, {"--threads=-1"}, std::nullopt, std::nullopt},
                    ThreadsCase{"NoShortForm", kMbiasLike, {"-@", "2"}, std::nullopt, std::nullopt},
                    ThreadsCase{"NoEnvironment", kMbiasLike, {}, "5", "3"},
                    ThreadsCase{"SignedType", kMbiasLike, {"--threads=-1"}, std::nullopt, "-1"},
                    ThreadsCase{"AtTheLimit", kCallLike, {"-@", "4096"}, std::nullopt, "4096"},
                    ThreadsCase{"AboveTheLimitRefused", kCallLike, {"-@", "4097"}, std::nullopt, std::nullopt},
                    ThreadsCase{"EnvironmentAtTheLimit", kCallLike, {}, "4096", "4096"},
                    ThreadsCase{"EnvironmentAboveTheLimitRefused", kCallLike, {}, "70000", std::nullopt},
                    ThreadsCase{
                        "SignedTypeAboveTheLimitRefused", kMbiasLike, {"--threads=4097"}, std::nullopt, std::nullopt}),
    [](const testing::TestParamInfo<ThreadsCase>& info) { return info.param.name; });

// The same limit message must appear whether the value comes from --threads or from the
// environment, and the help output must state the limit in advance.
TEST(SharedOptions, ThreadsAboveTheLimitAreACommandLineErrorThatTheHelpForetells) {
    Command command("tool");
    command.arg(threads_option(kCallLike));
    const auto refused = [&](std::vector<std::string> args, std::optional<std::string> env) {
        const auto outcome = parse(command, args, [&](const std::string&) { return env; });
        // A successful parse becomes status 0 with the text parsed, so the checks below fail
        // visibly instead of throwing from std::get.
        return std::holds_alternative<Exit>(outcome) ? std::get<Exit>(outcome) : Exit{"parsed", 0};
    };
    for (const auto& exit : {refused({"--threads", "4097"}, std::nullopt), refused({}, "4097")}) {
        EXPECT_EQ(exit.status, 2);
        EXPECT_NE(
            exit.text.find("invalid value '4097' for '--threads <TOTAL_THREADS>': the number of threads must be at "
                           "most 4096"),
            std::string::npos)
            << exit.text;
    }
    const auto help = parse(command, std::vector<std::string>{"--help"},
                            [](const std::string&) { return std::optional<std::string>(); });
    ASSERT_TRUE(std::holds_alternative<Exit>(help));
    EXPECT_NE(std::get<Exit>(help).text.find("Number of threads. At most 4096"), std::string::npos)
        << std::get<Exit>(help).text;
}

// The output option maps -o to the id output and falls back to the default the command passes,
// here the string -.
TEST(SharedOptions, OutputTakesItsShortFormAndTheCommandsDefault) {
    Command command("tool");
    command.arg(output_option("Output file", "-"));
    const auto given = parse(command, std::vector<std::string>{"-o", "out.bam"},
                             [](const std::string&) { return std::optional<std::string>(); });
    ASSERT_TRUE(std::holds_alternative<Matches>(given));
    EXPECT_EQ(std::get<Matches>(given).value("output"), "out.bam");
    const auto absent =
        parse(command, std::vector<std::string>{}, [](const std::string&) { return std::optional<std::string>(); });
    ASSERT_TRUE(std::holds_alternative<Matches>(absent));
    EXPECT_EQ(std::get<Matches>(absent).value("output"), "-");
}

}  // namespace
}  // namespace meltova::cli
