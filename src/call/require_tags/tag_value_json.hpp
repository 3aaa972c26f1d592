#pragma once

#include <nlohmann/json.hpp>

#include "call/require_tags/tag_value.hpp"

// The JSON form of a required tag, as the call configuration records it. Include only where JSON is written.

namespace meltova::require_tags {

// "RG=mygroup".
inline nlohmann::ordered_json to_json(const TagValue& tag) { return tag.to_string(); }

}  // namespace meltova::require_tags
