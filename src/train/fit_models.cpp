/*
 * Fits the three forests of the combined model and writes them to one file. train_and_save first
 * runs check_training_examples, so nothing is fitted or created while any model lacks a positive
 * or a negative example. It then makes the output folders and opens a CombinedModelWriter. For
 * each entry of kModels in turn it calls fit_model, stores the flat forest and Platt pair in the
 * model, and writes the fields fitted so far before fitting the next. fit_model merges the sampled
 * rows into one matrix, fits a grovekit forest, calibrates it on its out-of-bag means, refuses a
 * calibration whose slope is not negative, and flattens the forest.
 */
#include "train/fit_models.hpp"

#include <chrono>
#include <cmath>
#include <limits>
#include <vector>

#include <fmt/format.h>

#include "call/ml/combined_model_writer.hpp"
#include "grovekit/forest.hpp"
#include "train/model_output.hpp"
#include "train/platt_scaling.hpp"
#include "utils/duration.hpp"
#include "utils/logging.hpp"

namespace meltova::train {

namespace {

constexpr std::string_view kLogTarget = "meltova::train";

// One row of kModels: the kind that picks a model's examples and its slot in the file, a short
// name for logs and errors, and the wording used in the failure context.
struct ModelNames {
    ml::MlModelKind kind;
    std::string_view name;     // in log lines
    std::string_view context;  // "Failed to train {} model"
};

// The order of this array is the order of the checks, of fitting and of the forest fields written
// to the file; the switch in train_and_save has a case for each of its three kinds.
constexpr std::array<ModelNames, 3> kModels = {{
    {ml::MlModelKind::Cpg, "cpg", "CpG"},
    {ml::MlModelKind::DenovoCpg, "denovo", "de-novo CpG"},
    {ml::MlModelKind::Others, "other", "other"},
}};

std::string failed_to_train(const ModelNames& model) { return fmt::format("Failed to train {} model", model.context); }

// Reports only the first missing label, positives before negatives, and its note tells a sampling
// count of zero apart from data that held none. For example, 50 candidates with 0 true variants
// and no positives gives the "none of them a true variant" note.
Status check_model(const ModelNames& model, const ModelExamples& examples) {
    if (examples.positives.size() == 0 && examples.negatives.size() == 0) {
        return Report(fmt::format("No training data for {} model", model.name));
    }
    // The non-variant candidates, computed unsigned and so taking true_variants to be at most
    // candidates; for example, 1000 candidates with 40 true gives 960.
    const std::uint64_t false_candidates = examples.candidates - examples.true_variants;
    if (examples.positives.size() == 0) {
        Report none("No positive examples available for training");
        if (examples.true_variants > 0) {
            return none.note(
                fmt::format("--n-positive is 0, so none of the {} true variants of the {} model was "
                            "sampled",
                            examples.true_variants, model.name));
        }
        return none.note(fmt::format("{} candidates of the {} model were collected, none of them a true variant",
                                     examples.candidates, model.name));
    }
    if (examples.negatives.size() == 0) {
        Report none("No negative examples available for training");
        if (false_candidates > 0) {
            return none.note(
                fmt::format("--n-negative is 0, so none of the {} other candidates of the {} model was "
                            "sampled",
                            false_candidates, model.name));
        }
        return none.note(fmt::format("{} candidates of the {} model were collected, all of them true variants",
                                     examples.candidates, model.name));
    }
    return success();
}

// Grows the trees fully: no depth limit, any node with 2 samples may split, and leaves may hold 1
// sample. One seed drives both the trees' random_state and the forest, and max_features is a fixed
// feature count.
grovekit::RandomForestParameters forest_parameters(const TrainModelParams& params) {
    grovekit::RandomForestParameters forest;
    forest.decision_tree_parameters.max_depth = std::nullopt;
    forest.decision_tree_parameters.max_features.kind =
        grovekit::MaxFeatures::Value{static_cast<std::uint64_t>(params.model_params.max_features)};
    forest.decision_tree_parameters.min_samples_split = 2;
    forest.decision_tree_parameters.min_samples_leaf = 1;
    forest.decision_tree_parameters.random_state = params.seed;
    forest.n_estimators = params.model_params.n_trees;
    forest.seed = params.seed;
    // When the thread count does not fit an int32, n_jobs is left unset here.
    if (params.threads <= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        forest.n_jobs = static_cast<std::int32_t>(params.threads);
    }
    return forest;
}

}  // namespace

// Stops at the first model in kModels order that fails, wrapping its report in "Failed to train
// ... model".
Status check_training_examples(const TrainingExamples& examples) {
    for (const ModelNames& model : kModels) {
        MELTOVA_TRY(check_model(model, examples.of(model.kind)).context(failed_to_train(model)));
    }
    return success();
}

Result<FittedModel> fit_model(std::string_view name, ModelExamples examples, const TrainModelParams& params) {
    // Width is read before the reservoirs are moved out, and is used as the row length of both
    // positives and negatives.
    const std::size_t width = examples.positives.width();
    const std::size_t n_positive = examples.positives.size();
    const std::size_t n_negative = examples.negatives.size();
    MELTOVA_INFO(fmt::format("Training {} model with {} examples", name, examples.candidates),
                 log::kv("true_variants", examples.true_variants));

    // Positives and negatives interleaved back into collection order.
    ExampleReservoir::Kept positives = std::move(examples.positives).take_in_collection_order();
    ExampleReservoir::Kept negatives = std::move(examples.negatives).take_in_collection_order();
    const std::size_t rows = n_positive + n_negative;
    std::vector<double> x;
    std::vector<double> y;
    x.reserve(rows * width);
    y.reserve(rows);
    std::size_t p = 0;
    std::size_t n = 0;
    // Two-way merge by origin. A positive is taken when the negatives are exhausted or its origin
    // is smaller; on equal origins the negative goes first. The n == n_negative test comes first,
    // so negatives.origins is never read at n_negative. For example, positive origins [2, 7] and
    // negative origins [3, 5] give 2(+), 3(-), 5(-), 7(+).
    while (p < n_positive || n < n_negative) {
        const bool take_positive = n == n_negative || (p < n_positive && positives.origins[p] < negatives.origins[n]);
        const std::vector<double>& source = take_positive ? positives.rows : negatives.rows;
        const std::size_t index = take_positive ? p++ : n++;
        x.insert(x.end(), source.begin() + static_cast<std::ptrdiff_t>(index * width),
                 source.begin() + static_cast<std::ptrdiff_t>((index + 1) * width));
        // The label 1.0 is the value fit_platt_scaling counts as positive; every other value
        // counts as negative.
        y.push_back(take_positive ? 1.0 : 0.0);
    }
    // Frees the reservoirs' buffers before fitting, since x now holds a copy of every row.
    positives = {};
    negatives = {};
    MELTOVA_INFO(fmt::format("Subsampled to {} examples ({} positive, {} negative)", rows, n_positive, n_negative));

    // The span from start to fitted is logged as the fit time, and from fitted to the log call as
    // the calibration time.
    const auto start = std::chrono::steady_clock::now();
    grovekit::RandomForest forest;
    forest.random_forest_parameters = forest_parameters(params);
    // A view into x without its own storage, so x must stay alive through fit and
    // out_of_bag_means.
    const auto matrix = grovekit::MatrixView<const double>::row_major(x.data(), rows, width);
    MELTOVA_TRY(forest.fit(matrix, y));
    const auto fitted = std::chrono::steady_clock::now();
    // One mean per row, over the trees that did not train on that row; fit_platt_scaling skips
    // entries that are NaN.
    const std::vector<double> out_of_bag = forest.out_of_bag_means(matrix);
    const ml::PlattScaling platt = fit_platt_scaling(out_of_bag, y);
    MELTOVA_INFO(fmt::format("Finished training {} model", name),
                 log::kv("duration", format_debug_duration(fitted - start)),
                 log::kv("calibration_duration", format_debug_duration(std::chrono::steady_clock::now() - fitted)),
                 log::kv("platt_a", platt.a), log::kv("platt_b", platt.b));
    // The pair maps a mean to 1 / (1 + exp(a * mean + b)), so only a negative a makes the
    // probability rise with the mean. For example, a = -5 and b = 2.5 give 0.5 at mean 0.5 and
    // about 0.92 at mean 1.
    if (!std::isfinite(platt.a) || !std::isfinite(platt.b) || platt.a >= 0.0) {
        return Report(fmt::format("The calibration of the {} model failed: Platt pair ({}, {}) does not map higher "
                                  "forest means to higher probabilities",
                                  name, platt.a, platt.b))
            .note(
                "The forest's out-of-bag means do not separate true variants from other candidates; more or "
                "other training data, or more trees, may help");
    }
    // Flattening comes after the calibration check, so a refused model is never converted.
    MELTOVA_TRY_ASSIGN(grovekit::FlatForest flat, grovekit::FlatForest::from_forest(forest, width));
    return FittedModel{std::move(flat), platt};
}

Status train_and_save(TrainingExamples examples, const TrainModelParams& params, const std::string& path) {
    // All three models are checked before any folder is made or forest fitted.
    MELTOVA_TRY(check_training_examples(examples));
    ml::MeltovaFlatModel model;
    model.feature_set = params.ml_features;
    // Each forest is compressed into the file while the next one is fitted.
    MELTOVA_TRY_ASSIGN(std::vector<std::string> made_folders, prepare_output_directory(params.output, path));
    const auto failed_to_save = [&] { return fmt::format("Failed to serialize model to {}", params.output); };
    auto writer = call::ml::CombinedModelWriter::create(path, params.threads, std::move(made_folders))
                      .with_context(failed_to_save);
    // A writer that could not be created fails the run before any model is fitted.
    if (!writer.ok()) return std::move(writer).error();
    // Counts the forests written so far; write_fields receives 1, 2 and then 3.
    std::size_t fitted_forests = 0;
    for (const ModelNames& names : kModels) {
        // Moves this kind's examples out; each kind appears once in kModels, so no examples are
        // read after being moved.
        Result<FittedModel> fitted = fit_model(names.name, std::move(examples.of(names.kind)), params);
        if (!fitted.ok()) return std::move(fitted).error().context(failed_to_train(names));
        switch (names.kind) {
            case ml::MlModelKind::Cpg:
                model.cpg = std::move(fitted->forest);
                model.cpg_platt = fitted->platt;
                break;
            case ml::MlModelKind::DenovoCpg:
                model.denovo = std::move(fitted->forest);
                model.denovo_platt = fitted->platt;
                break;
            case ml::MlModelKind::Others:
                model.others = std::move(fitted->forest);
                model.others_platt = fitted->platt;
                break;
        }
        // The forests are the file's first fields, in the order they are fitted.
        MELTOVA_TRY(writer->write_fields(model, ++fitted_forests).with_context(failed_to_save));
    }
    // finish receives the complete model, including feature_set and all three Platt pairs, after
    // the last write_fields call.
    MELTOVA_TRY(std::move(*writer).finish(model).with_context(failed_to_save));
    MELTOVA_INFO("Saved model", log::kv("path", path));
    return success();
}

}  // namespace meltova::train
