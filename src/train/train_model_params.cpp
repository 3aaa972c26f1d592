/*
 * Declares the ml train command-line options and reads them back into TrainModelParams. attach
 * registers the reader options, the truth positional, output, four training counts, ml, seed,
 * ml_features and threads on a command. from_matches reads each value by the same id that attach
 * used, so an id renamed in one must be renamed in the other. debug_string prints the parsed
 * values in a struct-like layout.
 */
#include "train/train_model_params.hpp"

#include <optional>

#include "cli/shared_options.hpp"
#include "main/defaults/option_defaults.hpp"
#include "meltova-types/probability_option.hpp"
#include "utils/utf8.hpp"

namespace meltova::train {

namespace {

constexpr std::string_view kTraining = "Training Options";

// A size_t option filed under Training Options, whose default text goes through the same parser as
// a value the user types.
cli::Arg count(std::string id, std::string value_name, std::string help, std::string default_text) {
    return cli::Arg::option(std::move(id))
        .value_name(std::move(value_name))
        .help(std::move(help))
        .default_value(std::move(default_text))
        .value_parser<std::size_t>()
        .heading(std::string(kTraining));
}

}  // namespace

void TrainModelParams::attach(cli::Command& command) {
    sequence::ReaderParams::attach(command);
    command.arg(cli::Arg::positional("truth")
                    .value_name("TRUTH")
                    .help("Path to the ground truth file (VCF) to train with")
                    .required(true)
                    .heading("Input Options"));
    command.arg(cli::output_option("Output directory for trained models", kDefaultModelOutput));
    // This option accepts 0; train_model rejects a tree count of 0 before any work starts.
    command.arg(count("n_trees", "N_TREES", "Number of trees in the random forest", "800"));
    command.arg(
        count("max_features", "MAX_FEATURES", "Number of features to consider at each split (mtry parameter)", "2"));
    command.arg(count("n_positive", "N_POSITIVE", "Number of positive examples (SNPs) to sample for training", "4000"));
    command.arg(count("n_negative", "N_NEGATIVE", "Number of negative examples (REF positions) to sample for training",
                      "16000"));
    // A bare --ml means 0.8; when the option is absent, the computed default applies, and any
    // value must pass the probability validator.
    command.arg(cli::Arg::option("ml")
                    .value_name("ML")
                    .help("ML threshold for model evaluation (used for reporting metrics)")
                    .num_values(0, 1)
                    .default_missing_value("0.8")
                    .default_computed(&defaults::ml_threshold)
                    .validator(types::probability_option_error)
                    .heading(std::string(kTraining)));
    command.arg(cli::Arg::option("seed")
                    .value_name("SEED")
                    .help("Seed of the example sampling and of the forests")
                    .default_value("0")
                    .value_parser<std::uint64_t>()
                    .heading(std::string(kTraining)));
    // possible_values limits this option to "standard" or "simple" before feature_set_of_option
    // sees it.
    command.arg(cli::Arg::option("ml_features")
                    .value_name("ML_FEATURES")
                    .possible_values({"standard", "simple"})
                    .default_computed(&defaults::ml_features));
    command.arg(cli::threads_option(
        {.help = "Number of threads to use", .env = "MELTOVA_THREADS", .default_text = &defaults::threads}));
}

Result<TrainModelParams> TrainModelParams::from_matches(const cli::Matches& matches) {
    TrainModelParams params;
    MELTOVA_TRY_ASSIGN(params.reader, sequence::ReaderParams::from_matches(matches));
    MELTOVA_TRY_ASSIGN(params.truth, matches.get<std::string>("truth"));
    MELTOVA_TRY_ASSIGN(params.output, matches.get<std::string>("output"));
    MELTOVA_TRY_ASSIGN(params.model_params.n_trees, matches.get<std::size_t>("n_trees"));
    MELTOVA_TRY_ASSIGN(params.model_params.max_features, matches.get<std::size_t>("max_features"));
    MELTOVA_TRY_ASSIGN(params.model_params.n_positive, matches.get<std::size_t>("n_positive"));
    MELTOVA_TRY_ASSIGN(params.model_params.n_negative, matches.get<std::size_t>("n_negative"));
    // Read as text first and only then parsed into a Probability, whose parse error is returned as
    // is.
    MELTOVA_TRY_ASSIGN(const std::string ml, matches.get<std::string>("ml"));
    MELTOVA_TRY_ASSIGN(params.ml, types::Probability::parse(ml));
    MELTOVA_TRY_ASSIGN(params.seed, matches.get<std::uint64_t>("seed"));
    MELTOVA_TRY_ASSIGN(const std::string ml_features, matches.get<std::string>("ml_features"));
    params.ml_features = ml::feature_set_of_option(ml_features);
    MELTOVA_TRY_ASSIGN(params.threads, matches.get<std::size_t>("threads"));
    return params;
}

// The truth and output paths are printed quoted, and the training counts are nested under
// model_params.
std::string TrainModelParams::debug_string() const {
    return fmt::format(
        "TrainModelParams {{ reader: {}, truth: {}, output: {}, model_params: ModelParameters {{ n_trees: {}, "
        "max_features: {}, n_positive: {}, n_negative: {} }}, ml: {}, ml_features: {}, threads: {}, seed: {} }}",
        reader.debug_string(), meltova::quoted(truth), meltova::quoted(output), model_params.n_trees,
        model_params.max_features, model_params.n_positive, model_params.n_negative, types::debug_string(ml),
        ml::debug_string(ml_features), threads, seed);
}

}  // namespace meltova::train
