#pragma once

#include <string>

#include "grovekit/forest.hpp"
#include "utils/result.hpp"

namespace meltova::pack {

// Reads a single-forest model file: one LZ4 frame whose content starts with one MessagePack `RandomForest`, its
// records as arrays or maps. Bytes after the forest are not read.
//
// Errors: "Model file does not exist"; "Failed to read model file" over the I/O error; "Expected a single
// RandomForest model, but \"{path}\" appears to be a combined Meltova model" when the file decodes as a combined
// model instead; otherwise "Failed to deserialize RandomForest from \"{path}\"" over "Failed to create LZ4 decoder"
// or "Failed to deserialize RandomForest model", each over its cause.
Result<grovekit::RandomForest> load_random_forest(const std::string& path);

}  // namespace meltova::pack
