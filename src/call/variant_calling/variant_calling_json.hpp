#pragma once

#include <nlohmann/json.hpp>

#include "call/variant_calling/variant_calling_params.hpp"

// The JSON forms of the read-selection and variant-calling options, as the call configuration records them in the
// output header. Include only where JSON is written: nlohmann-json is heavy to compile.

namespace meltova::variant_calling {

// "Novaseq6000", or {"Custom": 0.005}.
nlohmann::ordered_json to_json(const ErrorModel& model);
// {"include_flags": 3, "exclude_flags": 3852}
nlohmann::ordered_json to_json(const ReadFlags& flags);
// {"n_ot": {"r1": {"from_start": 0, "from_end": 0}, "r2": {...}}, "n_ob": {...}}
nlohmann::ordered_json to_json(const ReadMaskParams& masks);
// {"min_mapq": 1, "min_baseq": 10}
nlohmann::ordered_json to_json(const QualityFilterParams& quality);
// The nine fields in declaration order, the nested groups under "quality", "read_masking" and "read_flags".
nlohmann::ordered_json to_json(const VariantCallingParams& params);

}  // namespace meltova::variant_calling
