#pragma once

#include <string>

#include "metrics/ml/types.hpp"
#include "utils/result.hpp"

namespace meltova::train {

// The file name written into a directory given as the output.
inline constexpr const char* kDefaultModelFileName = "meltova_combined.rf.mpk.lz4";

// The model file an `--output` value names: "-" as it is (standard output); an existing directory, or a path ending
// in '/', with `kDefaultModelFileName` appended; any other path as it is.
std::string model_output_path(const std::string& output);

// Creates the missing directories above the model file (none for "-"). Errors: "Failed to create output directory:
// {path}" over the file-system error.
Status prepare_output_directory(const std::string& path);

// Writes the combined model to `path` so that an existing file there is replaced only by a complete model: the
// model goes into a temporary file beside it, which is renamed over `path` after its close succeeded and removed on
// any failure. "-" writes to standard output directly. Errors: those of `save_combined_model`, and "Failed to
// move the written model into place" over the file-system error.
Status write_model_file(const ml::MeltovaFlatModel& model, const std::string& path);

}  // namespace meltova::train
