/*
 * Builds the ordered JSON of the Methylated, GenotypeTag and AltCall variants. Alternatives that
 * carry data become a one-member object keyed by the variant name, and the rest become the bare
 * name string. The whole PileupMetrics record goes through the generic json_form, which uses these
 * forms for its variant fields.
 */
#include "metrics/metrics_json.hpp"

namespace meltova::mpk {

namespace {

// Builds an object of the form {name: value}, moving value into it.
nlohmann::ordered_json one_member(std::string_view name, nlohmann::ordered_json value) {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object[std::string(name)] = std::move(value);
    return object;
}

}  // namespace

nlohmann::ordered_json JsonForm<metrics::Methylated>::to_json(const metrics::Methylated& methylated) {
    using metrics::Methylated;
    const Methylated::Value& value = methylated.value();
    if (const auto* v = std::get_if<Methylated::OriginalCpG>(&value)) {
        return one_member(methylated.name(), json_form(*v));
    }
    if (const auto* v = std::get_if<Methylated::DeNovoCpG>(&value)) {
        return one_member(methylated.name(), json_form(*v));
    }
    if (const auto* v = std::get_if<Methylated::Both>(&value)) return one_member(methylated.name(), json_form(*v));
    return std::string(methylated.name());
}

nlohmann::ordered_json JsonForm<metrics::GenotypeTag>::to_json(const metrics::GenotypeTag& genotype) {
    using metrics::GenotypeTag;
    const GenotypeTag::Value& value = genotype.value();
    // RefHet and HomAlt write their single allele number, while AltHet writes its two numbers as
    // an array.
    if (const auto* v = std::get_if<GenotypeTag::RefHet>(&value)) return one_member(genotype.name(), v->allele);
    if (const auto* v = std::get_if<GenotypeTag::AltHet>(&value)) {
        return one_member(genotype.name(), nlohmann::ordered_json::array({v->first, v->second}));
    }
    if (const auto* v = std::get_if<GenotypeTag::HomAlt>(&value)) return one_member(genotype.name(), v->allele);
    return std::string(genotype.name());
}

nlohmann::ordered_json JsonForm<metrics::AltCall>::to_json(const metrics::AltCall& call) {
    using metrics::AltCall;
    if (const auto* v = std::get_if<AltCall::MethylationEvidenceOnly>(&call.value())) {
        return one_member(call.name(), json_form(*v));
    }
    // Only MethylationEvidenceOnly carries data here; every other call is written as its name.
    return std::string(call.name());
}

}  // namespace meltova::mpk

namespace meltova::metrics {

nlohmann::ordered_json to_json(const PileupMetrics& metrics) { return mpk::json_form(metrics); }

}  // namespace meltova::metrics
