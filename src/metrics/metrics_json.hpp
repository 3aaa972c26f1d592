#pragma once

#include <nlohmann/json.hpp>

#include "call/pileup/pileup_json.hpp"
#include "meltova-types/json_form.hpp"
#include "metrics/alt_call.hpp"
#include "metrics/genotype_tag.hpp"
#include "metrics/methylated.hpp"
#include "metrics/pileup_metrics.hpp"
#include "metrics/small_list.hpp"

// The JSON form of the per-position record as the record viewer prints it: structures as objects keyed by field
// name in declaration order (the position metrics as one object with their ten keys), lists as arrays, variants
// without data as their name, variants with data as a one-member object from the name to the data. Include only
// where JSON is written: nlohmann-json is heavy to compile.

// "Unknown", {"OriginalCpG":{"beta":0.5}}, {"Both":{"original_beta":0.5,"denovo_beta":0.25}}.
template <>
struct meltova::mpk::JsonForm<meltova::metrics::Methylated> {
    static nlohmann::ordered_json to_json(const meltova::metrics::Methylated& methylated);
};

// "HomRef", {"RefHet":1}, {"AltHet":[1,3]}.
template <>
struct meltova::mpk::JsonForm<meltova::metrics::GenotypeTag> {
    static nlohmann::ordered_json to_json(const meltova::metrics::GenotypeTag& genotype);
};

// "Uncalled", {"MethylationEvidenceOnly":{"for_base":"C"}}.
template <>
struct meltova::mpk::JsonForm<meltova::metrics::AltCall> {
    static nlohmann::ordered_json to_json(const meltova::metrics::AltCall& call);
};

namespace meltova::metrics {

nlohmann::ordered_json to_json(const PileupMetrics& metrics);

}  // namespace meltova::metrics
