/*
 * Builds the options' JSON object; ordered_json keeps keys in insertion order, so they come out as
 * no_ml, ml, gpu.
 */
#include "call/ml/machine_learning_json.hpp"

namespace meltova::call::ml {

nlohmann::ordered_json to_json(const MachineLearningParams& params) {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["no_ml"] = params.no_ml;
    object["ml"] = params.ml.value();
    object["gpu"] = params.gpu;
    return object;
}

}  // namespace meltova::call::ml
