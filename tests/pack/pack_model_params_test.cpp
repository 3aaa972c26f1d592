/*
 * Checks PackModelParams, which adds the pack command's arguments to a cli::Command and converts
 * the parsed matches into its fields. parse builds the command, puts three input paths first and
 * the options after them, and looks up no environment variables; converted records a test failure
 * and returns a default value when parsing exits or conversion fails. The tests cover the default
 * rendering, every option, a dash as an input name, and bad values that end with exit status 2.
 */
#include "pack/pack_model_params.hpp"

#include <filesystem>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "cli/parser.hpp"

namespace meltova::pack {
namespace {

// Finds no environment value for any name, so the only defaults are those of the command
// definition.
std::optional<std::string> no_env(const std::string&) { return std::nullopt; }

// Any existing file serves as an input: the test program itself.
const std::string existing_file = "/proc/self/exe";

// Parses `pack` arguments; the three inputs are `existing_file` unless `others` names another.
std::variant<cli::Matches, cli::Exit> parse(std::vector<std::string> options, std::string others = existing_file) {
    cli::Command command("pack");
    PackModelParams::attach(command);
    // The inputs come in the order cpg, denovo, others, as the rendering below shows.
    std::vector<std::string> args = {existing_file, existing_file, std::move(others)};
    args.insert(args.end(), options.begin(), options.end());
    return cli::parse(command, args, no_env);
}

PackModelParams converted(std::vector<std::string> options) {
    auto parsed = parse(std::move(options));
    // cli::parse returns an Exit instead of matches when parsing stops with a message.
    if (auto* exit = std::get_if<cli::Exit>(&parsed)) {
        ADD_FAILURE() << exit->text;
        // The default value lets the calling test go on, and its own expectations then fail as
        // well.
        return {};
    }
    auto params = PackModelParams::from_matches(std::get<cli::Matches>(parsed));
    if (!params.ok()) {
        ADD_FAILURE() << params.error().one_line();
        return {};
    }
    return std::move(params).value();
}

TEST(PackModelParams, TakesItsDefaultsAndRendersAllElevenFields) {
    const PackModelParams params = converted({});
    EXPECT_EQ(fmt::format("{}", params),
              fmt::format("PackModelParams {{ cpg: \"{0}\", denovo: \"{0}\", others: \"{0}\", output: "
                          "\"./models/meltova_combined.rf.mpk.lz4\", ml_features: Standard, cpg_platt_a: 1.0, "
                          "cpg_platt_b: 0.0, denovo_platt_a: 1.0, denovo_platt_b: 0.0, others_platt_a: 1.0, "
                          "others_platt_b: 0.0 }}",
                          existing_file));
}

TEST(PackModelParams, ReadsEveryOption) {
    // "-12.5" is read as the option's value despite its leading dash, and "inf" parses to
    // infinity.
    const PackModelParams params = converted({"-o", "-", "--ml-features", "simple", "--cpg-platt-a", "-12.5",
                                              "--cpg-platt-b", "9", "--denovo-platt-a", "inf", "--denovo-platt-b",
                                              "1e-3", "--others-platt-a", "2", "--others-platt-b", "-0.25"});
    EXPECT_EQ(params.output, "-");
    EXPECT_EQ(params.ml_features, ml::MlFeatureSet::Simple);
    EXPECT_EQ(params.cpg_platt_a, -12.5);
    EXPECT_EQ(params.cpg_platt_b, 9.0);
    EXPECT_EQ(params.denovo_platt_a, std::numeric_limits<double>::infinity());
    EXPECT_EQ(params.denovo_platt_b, 1e-3);
    EXPECT_EQ(params.others_platt_a, 2.0);
    EXPECT_EQ(params.others_platt_b, -0.25);
}

TEST(PackModelParams, TakesADashAsAnInputFileName) {
    // A dash passes the input check that rejects "/nonexistent" and is kept as the file name.
    auto parsed = parse({}, "-");
    ASSERT_TRUE(std::holds_alternative<cli::Matches>(parsed)) << std::get<cli::Exit>(parsed).text;
    auto params = PackModelParams::from_matches(std::get<cli::Matches>(parsed));
    ASSERT_TRUE(params.ok());
    EXPECT_EQ(params->others, "-");
}

TEST(PackModelParams, RefusesBadValuesAsCommandLineErrors) {
    struct Case {
        std::vector<std::string> options;
        std::string others;
    };
    const std::string directory = std::filesystem::temp_directory_path().string();
    // "Standard" is refused although the default renders as Standard and the lowercase "simple" is
    // accepted; a non-number, a missing path and a directory are refused too.
    for (const Case& c : {Case{{"--ml-features", "Standard"}, existing_file}, Case{{"--cpg-platt-b", "x"}, existing_file},
                          Case{{}, "/nonexistent"}, Case{{}, directory}}) {
        auto parsed = parse(c.options, c.others);
        ASSERT_TRUE(std::holds_alternative<cli::Exit>(parsed)) << c.others;
        // Each bad value exits with status 2 and an "invalid value" message.
        EXPECT_EQ(std::get<cli::Exit>(parsed).status, 2) << c.others;
        EXPECT_NE(std::get<cli::Exit>(parsed).text.find("error: invalid value"), std::string::npos)
            << std::get<cli::Exit>(parsed).text;
    }
}

}  // namespace
}  // namespace meltova::pack
