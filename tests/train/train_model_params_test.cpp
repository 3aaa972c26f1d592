/*
 * Tests how `ml train` options become TrainModelParams. attach declares the options on a
 * cli::Command, cli::parse reads the arguments together with an environment lookup, and
 * from_matches converts the matches. parse supplies the three required inputs ahead of the options
 * under test, and converted turns a parse exit or a conversion error into a test failure. The
 * tests check the defaults through the fmt rendering, each option, the forms of --ml and of the
 * thread count, and that bad values or missing inputs exit with status 2.
 */
#include "train/train_model_params.hpp"

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "cli/parser.hpp"

namespace meltova::train {
namespace {

// Parses `ml train` arguments after the shortest complete call (the test program stands in for the inputs).
const char* const kExisting = "/proc/self/exe";

// The arguments are -r kExisting, then kExisting as the alignments and truth.vcf.gz as the truth,
// then the options. The environment lookup answers only MELTOVA_THREADS, with threads_variable,
// and gives nothing for any other name.
std::variant<cli::Matches, cli::Exit> parse(std::vector<std::string> options,
                                            std::optional<std::string> threads_variable = std::nullopt) {
    cli::Command command("train");
    TrainModelParams::attach(command);
    std::vector<std::string> args = {"-r", kExisting, kExisting, "truth.vcf.gz"};
    args.insert(args.end(), options.begin(), options.end());
    return cli::parse(command, args, [threads_variable](const std::string& name) -> std::optional<std::string> {
        return name == "MELTOVA_THREADS" ? threads_variable : std::nullopt;
    });
}

// On a parse exit or a conversion error, it records a failure and returns default-constructed
// params, so the calling test still runs its own expectations.
TrainModelParams converted(std::vector<std::string> options,
                           std::optional<std::string> threads_variable = std::nullopt) {
    auto parsed = parse(std::move(options), std::move(threads_variable));
    if (auto* exit = std::get_if<cli::Exit>(&parsed)) {
        ADD_FAILURE() << exit->text;
        return {};
    }
    auto params = TrainModelParams::from_matches(std::get<cli::Matches>(parsed));
    if (!params.ok()) {
        ADD_FAILURE() << params.error().one_line();
        return {};
    }
    return std::move(params).value();
}

TEST(TrainModelParams, TakesItsDefaultsAndRendersEveryField) {
    // -@ 3 sets the thread count, which the rendering shows as threads: 3. Every other field shows
    // its default, with kExisting as both file names.
    const TrainModelParams params = converted({"-@", "3"});
    EXPECT_EQ(fmt::format("{}", params),
              fmt::format("TrainModelParams {{ reader: ReaderParams {{ bam_file: \"{0}\", fasta_file: \"{0}\", region: "
                          "None }}, truth: \"truth.vcf.gz\", output: \"./models\", model_params: ModelParameters {{ "
                          "n_trees: 800, max_features: 2, n_positive: 4000, n_negative: 16000 }}, ml: "
                          "Probability(0.5), ml_features: Standard, threads: 3, seed: 0 }}",
                          kExisting));
}

TEST(TrainModelParams, ReadsEveryOption) {
    const TrainModelParams params =
        converted({"-l", "chr2:100-200", "-o", "out/model.mpk.lz4", "--n-trees", "10", "--max-features", "5",
                   "--n-positive", "7", "--n-negative", "9", "--ml", "0.3", "--ml-features", "simple", "--seed", "42"});
    EXPECT_EQ(params.reader.region->text(), "chr2:100-200");
    EXPECT_EQ(params.output, "out/model.mpk.lz4");
    // The four values are, in order, n_trees, max_features, n_positive and n_negative, as the
    // rendering names them.
    EXPECT_EQ(params.model_params, (ModelParameters{10, 5, 7, 9}));
    EXPECT_EQ(params.ml.value(), 0.3);
    EXPECT_EQ(params.ml_features, ml::MlFeatureSet::Simple);
    EXPECT_EQ(params.seed, 42u);
}

TEST(TrainModelParams, ReadsTheThresholdAndTheThreadsInEveryForm) {
    struct Case {
        std::vector<std::string> options;
        std::optional<std::string> variable;
        double ml;
        std::size_t threads;
    };
    // --ml alone gives 0.8, and no --ml gives 0.5. MELTOVA_THREADS applies when -@ is absent, and
    // -@ 5 wins over a variable of 3.
    for (const Case& c : {Case{{"-@", "2"}, std::nullopt, 0.5, 2}, Case{{"-@", "2", "--ml"}, std::nullopt, 0.8, 2},
                          Case{{"--ml", "0.3"}, "3", 0.3, 3}, Case{{"-@", "5"}, "3", 0.5, 5}}) {
        const TrainModelParams params = converted(c.options, c.variable);
        EXPECT_EQ(params.ml.value(), c.ml) << fmt::format("{}", fmt::join(c.options, " "));
        EXPECT_EQ(params.threads, c.threads) << fmt::format("{}", fmt::join(c.options, " "));
    }
}

TEST(TrainModelParams, RefusesBadValuesAndMissingInputsAsCommandLineErrors) {
    // The bad values are a threshold above 1, an unknown feature set, a negative count, a seed
    // that is not a number, a region ending before it starts, and 4097 threads. Each must end in
    // an exit with status 2 rather than in matches.
    const std::vector<std::vector<std::string>> refused = {{"--ml", "1.2"},      {"--ml-features", "fancy"},
                                                           {"--n-trees", "-1"},  {"--seed", "x"},
                                                           {"-l", "{chr1}:9-2"}, {"-@", "4097"}};
    for (const std::vector<std::string>& options : refused) {
        auto parsed = parse(options);
        ASSERT_TRUE(std::holds_alternative<cli::Exit>(parsed)) << options[0];
        EXPECT_EQ(std::get<cli::Exit>(parsed).status, 2) << options[0];
    }
    cli::Command command("train");
    TrainModelParams::attach(command);
    // Leaving out the -r reference, the alignments or the truth also makes parsing exit with
    // status 2.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {kExisting, "truth.vcf.gz"}, {"-r", kExisting, "truth.vcf.gz"}, {"-r", kExisting, kExisting}}) {
        auto parsed = cli::parse(command, args, [](const std::string&) { return std::optional<std::string>(); });
        ASSERT_TRUE(std::holds_alternative<cli::Exit>(parsed));
        EXPECT_EQ(std::get<cli::Exit>(parsed).status, 2);
    }
}

}  // namespace
}  // namespace meltova::train
