#pragma once

#include <nlohmann/json.hpp>

#include "call/methylation_filters/threshold_params.hpp"

// The JSON forms of the methylation thresholds, as the call configuration records them in the output header.
// Include only where JSON is written: nlohmann-json is heavy to compile.

namespace meltova::methylation {

// {"m_vaf_min":0.2,"m_min_depth":3,"m_bq_ratio_min":0.27,"m_read_position_min":0.2,"m_read_position_max":0.8,
// "m_max_coverage":1000}
nlohmann::ordered_json to_json(const ThresholdParams& params);
// {"thresholds":{...}}
nlohmann::ordered_json to_json(const MethylationCallingParams& params);

}  // namespace meltova::methylation
