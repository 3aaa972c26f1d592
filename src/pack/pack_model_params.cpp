/*
 * Declares the options of `ml pack` and turns their parse result into a `PackModelParams`.
 * `attach` registers three positional model files, the output, the feature set and six Platt
 * options under two help headings; `from_matches` reads them back by the same ids, so the two
 * change together, and `debug_string` renders the record for logs.
 */
#include "pack/pack_model_params.hpp"

#include <optional>

#include "cli/file_check.hpp"
#include "cli/shared_options.hpp"
#include "main/defaults/option_defaults.hpp"
#include "meltova-types/codec/float_text.hpp"
#include "utils/utf8.hpp"

namespace meltova::pack {

namespace {

constexpr std::string_view kInput = "Input Options";
constexpr std::string_view kProcessing = "Processing Options";

// "-" passes, as the name of a file called "-": the forests are never read from standard input.
std::optional<std::string> model_file_problem(std::string_view text) {
    // Any other text must pass `cli::existing_file`, whose message, when it returns one, becomes
    // the validation error.
    if (text == "-") return std::nullopt;
    return cli::existing_file(text);
}

// Each model file is a required positional checked by `model_file_problem` and listed under the
// input heading.
cli::Arg model_file(std::string id, std::string help) {
    return cli::Arg::positional(std::move(id))
        .help(std::move(help))
        .required(true)
        .validator(model_file_problem)
        .heading(std::string(kInput));
}

// A Platt option shows `default_text` as its default and is parsed as a double, so `from_matches`
// reads it with `get<double>`.
cli::Arg platt(std::string id, std::string help, cli::DefaultAccessor default_text) {
    return cli::Arg::option(std::move(id))
        .help(std::move(help))
        .default_computed(default_text)
        .value_parser<double>()
        .heading(std::string(kProcessing));
}

}  // namespace

void PackModelParams::attach(cli::Command& command) {
    command.arg(model_file("cpg", "CpG random forest model (.mpk.lz4)"));
    command.arg(model_file("denovo", "De-novo CpG random forest model (.mpk.lz4)"));
    command.arg(model_file("others", "Other positions random forest model (.mpk.lz4)"));
    // The default is the same path as the `output` field's initializer, so a record parsed without
    // the option matches a default-built one there.
    command.arg(cli::output_option("Output combined model file (.mpk.lz4)", "./models/meltova_combined.rf.mpk.lz4"));
    // Only "standard" and "simple" are accepted, so `from_matches` hands `feature_set_of_option`
    // one of those two texts or the computed default.
    command.arg(cli::Arg::option("ml_features")
                    .value_name("ML_FEATURES")
                    .help("Feature set used to train the input models")
                    .possible_values({"standard", "simple"})
                    .default_computed(&defaults::ml_features)
                    .heading(std::string(kProcessing)));
    // All three forests share the defaults `platt_a` and `platt_b`; each pair is still set
    // separately.
    command.arg(platt("cpg_platt_a", "Platt scaling parameter A for CpG model", &defaults::platt_a));
    command.arg(platt("cpg_platt_b", "Platt scaling parameter B for CpG model", &defaults::platt_b));
    command.arg(platt("denovo_platt_a", "Platt scaling parameter A for de-novo CpG model", &defaults::platt_a));
    command.arg(platt("denovo_platt_b", "Platt scaling parameter B for de-novo CpG model", &defaults::platt_b));
    command.arg(platt("others_platt_a", "Platt scaling parameter A for others model", &defaults::platt_a));
    command.arg(platt("others_platt_b", "Platt scaling parameter B for others model", &defaults::platt_b));
}

Result<PackModelParams> PackModelParams::from_matches(const cli::Matches& matches) {
    PackModelParams params;
    // Each lookup returns at its first failure, so no partly filled record leaves this function.
    MELTOVA_TRY_ASSIGN(params.cpg, matches.get<std::string>("cpg"));
    MELTOVA_TRY_ASSIGN(params.denovo, matches.get<std::string>("denovo"));
    MELTOVA_TRY_ASSIGN(params.others, matches.get<std::string>("others"));
    MELTOVA_TRY_ASSIGN(params.output, matches.get<std::string>("output"));
    MELTOVA_TRY_ASSIGN(const std::string ml_features, matches.get<std::string>("ml_features"));
    // The option text becomes the enum here; the record does not keep the text.
    params.ml_features = ml::feature_set_of_option(ml_features);
    MELTOVA_TRY_ASSIGN(params.cpg_platt_a, matches.get<double>("cpg_platt_a"));
    MELTOVA_TRY_ASSIGN(params.cpg_platt_b, matches.get<double>("cpg_platt_b"));
    MELTOVA_TRY_ASSIGN(params.denovo_platt_a, matches.get<double>("denovo_platt_a"));
    MELTOVA_TRY_ASSIGN(params.denovo_platt_b, matches.get<double>("denovo_platt_b"));
    MELTOVA_TRY_ASSIGN(params.others_platt_a, matches.get<double>("others_platt_a"));
    MELTOVA_TRY_ASSIGN(params.others_platt_b, matches.get<double>("others_platt_b"));
    return params;
}

std::string PackModelParams::debug_string() const {
    // Floats are written with a decimal point, e.g. 1 as 1.0.
    const auto number = [](double value) { return mpk::format_float_with_point(value); };
    return fmt::format(
        "PackModelParams {{ cpg: {}, denovo: {}, others: {}, output: {}, ml_features: {}, cpg_platt_a: {}, "
        "cpg_platt_b: {}, denovo_platt_a: {}, denovo_platt_b: {}, others_platt_a: {}, others_platt_b: {} }}",
        meltova::quoted(cpg), meltova::quoted(denovo), meltova::quoted(others), meltova::quoted(output),
        ml::debug_string(ml_features), number(cpg_platt_a), number(cpg_platt_b), number(denovo_platt_a),
        number(denovo_platt_b), number(others_platt_a), number(others_platt_b));
}

}  // namespace meltova::pack
