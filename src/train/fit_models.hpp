#pragma once

#include <string>
#include <string_view>

#include "grovekit/flat_forest.hpp"
#include "metrics/ml/types.hpp"
#include "train/collect_examples.hpp"
#include "train/train_model_params.hpp"
#include "utils/result.hpp"

namespace meltova::train {

// A fitted forest of one model with its calibration.
struct FittedModel {
    grovekit::FlatForest forest;
    ml::PlattScaling platt;
};

// Checks, before anything is fitted, that every model has at least one positive and one negative example.
// Errors: "Failed to train {CpG|de-novo CpG|other} model" over "No training data for {name} model", "No positive
// examples available for training" or "No negative examples available for training".
Status check_training_examples(const TrainingExamples& examples);

// Fits the forest of one model ("cpg", "denovo" or "other") on its sampled examples in collection order, with
// `n_trees` trees, `max_features` features per split, fully grown, seeded with `seed`, on `threads` threads; then
// calibrates it by Platt's method on the out-of-bag means of the same examples. Refuses a pair that is not finite
// or has a >= 0 (the forest's means do not rise with the label), naming the model.
Result<FittedModel> fit_model(std::string_view name, ModelExamples examples, const TrainModelParams& params);

// Creates the directories above `path`, fits the three models (CpG, de novo CpG, other) and writes the combined
// model to it, each forest compressed into the file while the next one is fitted (`CombinedModelWriter`). Each failure
// is wrapped in the context of its model, or in "Failed to serialize model to {output}" for the file.
Status train_and_save(TrainingExamples examples, const TrainModelParams& params, const std::string& path);

}  // namespace meltova::train
