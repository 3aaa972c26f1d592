/*
 * Writes the de novo thresholds as a JSON object whose keys ordered_json keeps in insertion order,
 * here the field order.
 */
#include "call/denovo_cpg/denovo_params_json.hpp"

namespace meltova::denovo_cpg {

nlohmann::ordered_json to_json(const DenovoParams& params) {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["cpg_novo_min_depth"] = params.cpg_novo_min_depth;
    object["cpg_novo_min_baseq"] = params.cpg_novo_min_baseq;
    object["cpg_novo_min_mapq"] = params.cpg_novo_min_mapq;
    object["cpg_novo_min_vaf"] = params.cpg_novo_min_vaf;
    return object;
}

}  // namespace meltova::denovo_cpg
