#pragma once

#include <nlohmann/json.hpp>

#include "call/denovo_cpg/denovo_params.hpp"

// The JSON form of the de novo CpG options, as the call configuration records it in the output header. Include only
// where JSON is written: nlohmann-json is heavy to compile.

namespace meltova::denovo_cpg {

// {"cpg_novo_min_depth":2,"cpg_novo_min_baseq":15.0,"cpg_novo_min_mapq":50.0,"cpg_novo_min_vaf":0.2}
nlohmann::ordered_json to_json(const DenovoParams& params);

}  // namespace meltova::denovo_cpg
