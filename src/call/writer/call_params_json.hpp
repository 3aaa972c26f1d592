#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "call/call_params.hpp"
#include "utils/result.hpp"

// The JSON form of the `call` options, as the output header records it. Include only where JSON is written:
// nlohmann-json is heavy to compile.

namespace meltova::call {

// {"require_tags":[...],"variant_calling":{...},"ml":{...},"record_filters":{...}}; the input, segmentation and
// output groups are not written.
nlohmann::ordered_json to_json(const CallParams& params);

// The compact text of `to_json`. Error: "Failed to serialize config to JSON" with the bug-report note (a text that
// is not valid UTF-8 cannot be written).
Result<std::string> config_json(const CallParams& params);

}  // namespace meltova::call
