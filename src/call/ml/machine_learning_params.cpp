/*
 * Turns the machine-learning options of `call` into parameters, and those into the run's scoring
 * state. `attach` declares the four options with their validators. `from_matches` reads them back
 * after parsing and maps the model path "-" to standard input. `init` loads the combined model,
 * picks the feature calculator its feature set names and checks every forest against it. When
 * asked, it then uploads the forests to the GPU. The path is validated while parsing, and the
 * model's contents only once loaded.
 */
#include "call/ml/machine_learning_params.hpp"

#include <cmath>
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "call/ml/builtin_model.hpp"
#include "call/ml/combined_model.hpp"
#include "meltova-types/probability_option.hpp"
#include "metrics/ml/features/simple_features.hpp"
#include "metrics/ml/features/standard_features.hpp"
#include "utils/logging.hpp"

namespace meltova::call::ml {

namespace {

constexpr std::string_view kLogTarget = "meltova::call::ml";

// A parse-time validator: a message rejects the value and no message accepts it. "-" passes
// unchecked because it names standard input. With the `error_code` forms, a failed lookup reads as
// a missing file instead of throwing, and a directory passes `exists` but fails as not a file.
std::optional<std::string> model_path_error(std::string_view text) {
    if (text == "-") return std::nullopt;
    std::error_code error;
    const std::filesystem::path path(text);
    if (!std::filesystem::exists(path, error)) return fmt::format("Model file does not exist: {}", text);
    if (!std::filesystem::is_regular_file(path, error)) return fmt::format("Model path is not a file: {}", text);
    return std::nullopt;
}

// The three forests on the GPU, each with a context of its own; the first failure ends the set-up.
Result<meltova::ml::GpuMeltovaModel> upload(const meltova::ml::MeltovaFlatModel& model) {
    MELTOVA_TRY_ASSIGN(grovekit::GpuForest cpg, grovekit::GpuForest::from_flat_forest(model.cpg, kGpuBatchRows));
    MELTOVA_TRY_ASSIGN(grovekit::GpuForest denovo, grovekit::GpuForest::from_flat_forest(model.denovo, kGpuBatchRows));
    MELTOVA_TRY_ASSIGN(grovekit::GpuForest others, grovekit::GpuForest::from_flat_forest(model.others, kGpuBatchRows));
    return meltova::ml::GpuMeltovaModel{std::move(cpg), std::move(denovo), std::move(others)};
}

}  // namespace

// Attached as a note to the GPU set-up failure in `init`; its steps are advice for the machine and
// are not checked by the program.
const char* const kGpuChecklistNote =
    "Checklist:\n"
    "  1. Confirm the GPU is allocated (SLURM: `--gres=gpu:1`; verify with `nvidia-smi`).\n"
    "  2. Export the Vulkan ICD explicitly:\n"
    "     export VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/nvidia_icd.json\n"
    "  3. Load cluster modules if required (e.g. `module load cuda vulkan`).\n"
    "  4. Confirm Vulkan works inside the job with `vulkaninfo --summary`.";

void MachineLearningParams::attach(cli::Command& command) {
    command.arg(cli::Arg::flag("no_ml")
                    .help("Only use hard thresholds to call variants and methylation events")
                    .long_help("Only use hard thresholds to call variants and methylation events.\n\nThis disables "
                               "using the machine learning models. This will make meltova much faster, but at the "
                               "cost of accuracy.")
                    .heading("Filter Options"));
    // A bare `--ml` takes the default threshold through `default_missing_value`. The validator
    // refuses a value that is not a probability while the command line is parsed.
    command.arg(cli::Arg::option("ml")
                    .value_name("ML")
                    .help("Use machine learning model with this threshold value to call variants and methylation "
                          "events")
                    .long_help("Use machine learning model with this threshold value to call variants and "
                               "methylation events\n\nWhen specified, a ML model will classify positions with a "
                               "prediction score. Anything above this threshold is considered PASS.\n\nFor "
                               "consistency with `--no-ml`, this option can be also be specified as `--ml` without a "
                               "value, which will use the default threshold.")
                    .num_values(0, 1)
                    .default_missing_value(defaults::ml_threshold())
                    .default_computed(&defaults::ml_threshold)
                    .validator(types::probability_option_error)
                    .heading("Filter Options"));
    command.arg(cli::Arg::flag("gpu")
                    .help("Use GPU-accelerated ML predictions which might speed up large datasets, but can be slower "
                          "for small ones due to overhead")
                    .long_help("Use GPU-accelerated ML predictions which might speed up large datasets, but can be "
                               "slower for small ones due to overhead.\n\nRequires a Metal/Vulkan/DX12-capable GPU.")
                    .heading("Processing Options"));
    // This option has no default value: an absent `--model` leaves the field empty, and `init`
    // then uses the built-in bytes.
    command.arg(cli::Arg::option("model")
                    .value_name("MODEL")
                    .help("Path to the combined model file containing CpG, denovo, and others models")
                    .long_help("Path to the combined model file containing CpG, denovo, and others models\n\nDefault "
                               "is the bundled model in the Meltova binary.")
                    .validator(model_path_error)
                    .heading("Filter Options"));
}

Result<MachineLearningParams> MachineLearningParams::from_matches(const cli::Matches& matches) {
    MachineLearningParams params;
    params.no_ml = matches.flag("no_ml");
    MELTOVA_TRY_ASSIGN(const std::optional<std::string> ml, matches.get_optional<std::string>("ml"));
    if (ml) {
        // The text is parsed again although the validator accepted it. An absent `--ml` keeps the
        // field's default threshold.
        MELTOVA_TRY_ASSIGN(params.ml, types::Probability::parse(*ml));
    }
    params.gpu = matches.flag("gpu");
    MELTOVA_TRY_ASSIGN(params.model, matches.get_optional<std::string>("model"));
    // Mapped so that loading reads standard input by path; `debug_string` and error messages then
    // name `/dev/stdin`.
    if (params.model && *params.model == "-") params.model = "/dev/stdin";
    return params;
}

std::string MachineLearningParams::debug_string() const {
    // Doubled braces are literal in fmt; a model "m.bin" prints as `model: Some("m.bin")`.
    return fmt::format("MachineLearningParams {{ no_ml: {}, ml: {}, gpu: {}, model: {} }}", no_ml,
                       types::debug_string(ml), gpu, model ? fmt::format("Some(\"{}\")", *model) : "None");
}

namespace {

// A model must fit the rows its feature set gives, and its leaves and Platt pairs must be finite: otherwise every
// walk fails or every score is NaN, which would calibrate to 0 and silently filter every allele.
Status check_model(const meltova::ml::MeltovaFlatModel& model, const meltova::ml::FeatureCalculator& features) {
    using meltova::ml::MlModelKind;
    const meltova::ml::FeatureCounts counts = features.feature_num();
    // Each kind is paired with the row width its feature set gives. Forests are checked in this
    // order and the first failure is returned, with a tree-less forest refused before its width is
    // looked at.
    const struct {
        MlModelKind kind;
        std::size_t width;
    } forests[] = {
        {MlModelKind::Cpg, counts.cpg}, {MlModelKind::DenovoCpg, counts.denovo}, {MlModelKind::Others, counts.others}};
    for (const auto& [kind, width] : forests) {
        const grovekit::FlatForest& forest = model.forest(kind);
        const std::string name(meltova::ml::debug_string(kind));
        if (forest.meta().n_trees == 0) return Report(fmt::format("the {} forest has no trees", name));
        // For example, a forest trained on 40 features against a set giving 32 reports both counts
        // and the set's name.
        if (forest.meta().n_features != width) {
            return Report(fmt::format("the {} forest expects {} features but the {} feature set gives {}", name,
                                      forest.meta().n_features, meltova::ml::debug_string(model.feature_set), width))
                .note("The forests were trained on another feature set than the one the model file names");
        }
        if (!forest.leaves_finite()) {
            return Report(fmt::format("the {} forest has a leaf that is not a finite number", name));
        }
        const meltova::ml::PlattScaling& platt = model.platt(kind);
        // Both Platt parameters must be finite; NaN and infinities are refused.
        if (!std::isfinite(platt.a) || !std::isfinite(platt.b)) {
            return Report(fmt::format("the {} Platt scaling ({}, {}) is not finite", name, platt.a, platt.b));
        }
    }
    return success();
}

}  // namespace

Result<meltova::ml::MachineLearning> MachineLearningParams::init() const { return init(builtin_model_bytes()); }

Result<meltova::ml::MachineLearning> MachineLearningParams::init(std::span<const std::uint8_t> builtin) const {
    MELTOVA_SPAN(Info, "init_ml");
    meltova::ml::MachineLearning state;
    // With `no_ml` only the standard feature calculator is set; `gpu` and `model` are ignored and
    // no model is read.
    if (no_ml) {
        state.features = std::make_unique<meltova::ml::StandardFeatures>();
        return state;
    }

    Result<meltova::ml::MeltovaFlatModel> loaded =
        load_combined_model(model, builtin).context("Failed to load combined RF model");
    if (!loaded.ok()) return std::move(loaded).error();
    std::unique_ptr<meltova::ml::FeatureCalculator> features;
    // The Simple set gets SimpleFeatures; every other feature set falls back to StandardFeatures.
    if (loaded->feature_set == meltova::ml::MlFeatureSet::Simple) {
        features = std::make_unique<meltova::ml::SimpleFeatures>();
    } else {
        features = std::make_unique<meltova::ml::StandardFeatures>();
    }
    // Checked before any GPU upload, so a model that does not fit never reaches the graphics
    // processor; the context names the file, or says it is the built-in model.
    if (Status checked = check_model(*loaded, *features); !checked.ok()) {
        return std::move(checked).error().context(
            model ? fmt::format("The model file `{}` does not fit its feature set", *model)
                  : std::string("The built-in model does not fit its feature set"));
    }
    if (gpu) {
        Result<meltova::ml::GpuMeltovaModel> forests = upload(*loaded);
        // A GPU failure carries the checklist note, which lists what to verify on the machine.
        if (!forests.ok()) {
            return std::move(forests).error().context("Failed to initialise GPU context").note(kGpuChecklistNote);
        }
        state.gpu.emplace(std::move(forests).value());
    }

    // The feature set is read before `loaded` is moved out below. The state is filled only after
    // every check has passed, so a failed init returns no partial state.
    state.feature_set = loaded->feature_set;
    state.features = std::move(features);
    // The probability is stored as its plain value, the threshold an allele's score is compared
    // against.
    state.threshold = ml.value();
    state.model = std::make_unique<const meltova::ml::MeltovaFlatModel>(std::move(loaded).value());
    return state;
}

}  // namespace meltova::call::ml
