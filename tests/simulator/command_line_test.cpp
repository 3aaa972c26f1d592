/*
 * Tests the simulator's parse_command_line. Values may be given as "--name value" or
 * "--name=value" and override the defaults, and --help sets a flag even when other options come
 * with it. A parameterised suite checks that each bad argument list fails with a one-line message
 * containing an expected fragment.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim_params.hpp"

namespace meltova::sim {
namespace {

TEST(SimulatorOptions, ReadsBothOptionFormsOverTheDefaults) {
    // Mixes both option forms in one call to show that they can be combined.
    const auto parsed = parse_command_line({"--out", "dir", "--seed=9", "--depth", "12.5", "--sample-name", "NA1"});
    ASSERT_TRUE(parsed.ok()) << parsed.error().one_line();
    EXPECT_EQ(parsed->params.out_dir, "dir");
    EXPECT_EQ(parsed->params.seed, 9u);
    EXPECT_DOUBLE_EQ(parsed->params.reads.depth, 12.5);
    EXPECT_EQ(parsed->params.sample_name, "NA1");
    // Options not given keep their defaults, here read length 150 and conversion efficiency 0.97.
    EXPECT_EQ(parsed->params.reads.read_length, 150);
    EXPECT_DOUBLE_EQ(parsed->params.chemistry.conversion_efficiency, 0.97);
}

TEST(SimulatorOptions, AnswersHelpWithEveryOption) {
    // Parsing succeeds although --out is absent, which without --help is the "output directory is
    // missing" error below.
    const auto parsed = parse_command_line({"--depth", "3", "--help"});
    ASSERT_TRUE(parsed.ok());
    EXPECT_TRUE(parsed->help);
    const std::string help = help_text();
    for (const char* name : {"--out", "--seed", "--snv-rate", "--conversion-efficiency", "--duplicate-rate"}) {
        EXPECT_NE(help.find(name), std::string::npos) << name;
    }
}

struct BadCase {
    std::vector<std::string> args;
    std::string message;
};

class SimulatorOptionErrors : public ::testing::TestWithParam<BadCase> {};

TEST_P(SimulatorOptionErrors, AreReportedWithTheirCause) {
    const auto parsed = parse_command_line(GetParam().args);
    ASSERT_FALSE(parsed.ok());
    // Only a fragment of the message is pinned, so the rest of its wording may change.
    EXPECT_NE(parsed.error().one_line().find(GetParam().message), std::string::npos) << parsed.error().one_line();
}

// Each case fails on one cause. For example, a genome of 5000 bases over 10 contigs gives 500
// bases each, below the 1000-base minimum named in the message.
INSTANTIATE_TEST_SUITE_P(Cases, SimulatorOptionErrors,
                         ::testing::Values(BadCase{{"--depth", "3"}, "output directory is missing"},
                                           BadCase{{"--out", "d", "--bogus", "1"}, "Unknown option '--bogus'"},
                                           BadCase{{"--out", "d", "--depth"}, "needs a value"},
                                           BadCase{{"--out", "d", "--depth", "x"}, "is not a number"},
                                           BadCase{{"--out", "d", "--contigs", "2.5"}, "is not a whole number"},
                                           BadCase{{"--out", "d", "--snv-rate", "nan"}, "is not a finite number"},
                                           BadCase{{"--out", "d", "--conversion-efficiency=1.5"}, "outside [0, 1]"},
                                           BadCase{{"--out", "d", "--genome-size", "5000", "--contigs", "10"},
                                                   "at least 1000 bases"},
                                           BadCase{{"--out", "d", "stray"}, "Unexpected argument 'stray'"}));

}  // namespace
}  // namespace meltova::sim
