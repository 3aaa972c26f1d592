#pragma once

#include "pack/pack_model_params.hpp"
#include "utils/result.hpp"

namespace meltova::pack {

// The `ml pack` driver: loads the CpG, de novo CpG and other-sites forests in that order, flattens each with its
// feature count of `ml_features`, and writes them with the Platt pairs and the feature set as one combined model
// file (the same bytes `ml train` writes for the same contents). The output's missing parent directories are
// created first. The first failure ends the run; a failure while writing may leave a partial file.
//
// Thread safety: runs on the calling thread only.
Status pack_models(const PackModelParams& params);

}  // namespace meltova::pack
