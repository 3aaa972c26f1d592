#pragma once

#include <string>
#include <vector>

#include "train/train_model_params.hpp"
#include "utils/result.hpp"

namespace meltova::train {

// The file name written into a directory given as the output.
inline constexpr const char* kDefaultModelFileName = "meltova_combined.rf.mpk.lz4";

// The model file an `--output` value names: "-" as it is (standard output); an existing directory, a path ending in
// '/', or the default `kDefaultModelOutput`, with `kDefaultModelFileName` appended; any other path as it is.
std::string model_output_path(const std::string& output);

// Checks, before anything is read, that the model file `path` of `--output` `output` can be written: that neither it
// nor a folder to be made above it is one of the inputs or takes the name of one of their indexes (as
// `refuse_output_over_input`), that it fits the file system's limits, and that the nearest existing directory above it
// is writable and not a link to nothing. Nothing is created. Errors: those of `refuse_output_over_input`; "Failed to
// create output directory: {output}" over "Failed to create output parent directory" when its folder is missing and
// cannot be created, else "Failed to serialize model to {output}" over "Failed to create output file for model
// serialization"; the path or folder and the OS error below.
Status check_model_output(const std::string& output, const std::string& path, const std::vector<std::string>& inputs);

// Creates the missing directories above the model file `path` (none for "-") and gives them, from the outermost, for
// the commit of the model to sync (`make_output_folders`). Errors: "Failed to create output directory: {output}" over
// "Failed to create output parent directory" and the file-system error.
Result<std::vector<std::string>> prepare_output_directory(const std::string& output, const std::string& path);

}  // namespace meltova::train
