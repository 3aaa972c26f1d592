/*
 * Writes the methylation options as JSON with keys in field order. The calling-params form nests
 * the threshold object under "thresholds".
 */
#include "call/methylation_filters/methylation_filters_json.hpp"

namespace meltova::methylation {

nlohmann::ordered_json to_json(const ThresholdParams& params) {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["m_vaf_min"] = params.m_vaf_min;
    object["m_min_depth"] = params.m_min_depth;
    object["m_bq_ratio_min"] = params.m_bq_ratio_min;
    object["m_read_position_min"] = params.m_read_position_min;
    object["m_read_position_max"] = params.m_read_position_max;
    object["m_max_coverage"] = params.m_max_coverage;
    return object;
}

// Wraps the threshold object rather than flattening it, the same shape as the one-field
// MethylationCallingParams struct.
nlohmann::ordered_json to_json(const MethylationCallingParams& params) {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["thresholds"] = to_json(params.thresholds);
    return object;
}

}  // namespace meltova::methylation
