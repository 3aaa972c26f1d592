#pragma once

#include <nlohmann/json.hpp>

#include "call/ml/machine_learning_params.hpp"

// The JSON form of the machine-learning options, as the call configuration records them in the output header.
// Include only where JSON is written: nlohmann-json is heavy to compile.

namespace meltova::call::ml {

// {"no_ml": false, "ml": 0.5, "gpu": false}; the model path is not written.
nlohmann::ordered_json to_json(const MachineLearningParams& params);

}  // namespace meltova::call::ml
