/*
 * Builds the JSON object of the `call` options that the output header records, and its compact
 * text. `to_json` gathers each group's JSON through that group's own `to_json` into an
 * insertion-ordered object, so keys appear in the order they are assigned. `config_json` dumps the
 * object and turns a serializer exception into a Report.
 */
#include "call/writer/call_params_json.hpp"

#include "call/denovo_cpg/denovo_params_json.hpp"
#include "call/methylation_filters/methylation_filters_json.hpp"
#include "call/ml/machine_learning_json.hpp"
#include "call/record_filters/record_filters_json.hpp"
#include "call/require_tags/tag_value_json.hpp"
#include "call/variant_calling/variant_calling_json.hpp"
#include "utils/report_hook.hpp"

namespace meltova::call {

nlohmann::ordered_json to_json(const CallParams& params) {
    // An empty tag list still yields an empty array, so "require_tags" is always present.
    nlohmann::ordered_json tags = nlohmann::ordered_json::array();
    for (const require_tags::TagValue& tag : params.require_tags.require_tags)
        tags.push_back(require_tags::to_json(tag));
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["require_tags"] = std::move(tags);
    object["variant_calling"] = variant_calling::to_json(params.variant_calling);
    object["denovo_cpg"] = denovo_cpg::to_json(params.denovo_cpg);
    object["methylation"] = methylation::to_json(params.methylation);
    object["ml"] = ml::to_json(params.ml);
    object["record_filters"] = record_filters::to_json(params.record_filters);
    return object;
}

Result<std::string> config_json(const CallParams& params) {
    try {
        // `dump()` without an indent gives one line; it can throw on strings that are not valid
        // UTF-8, which the catch below reports.
        return to_json(params).dump();
    } catch (const nlohmann::ordered_json::exception& error) {
        return Report(error.what()).context("Failed to serialize config to JSON").note(bug_report_note());
    }
}

}  // namespace meltova::call
