#pragma once

#include <array>
#include <string>
#include <string_view>

#include "sequence/short_string.hpp"
#include "utils/result.hpp"

namespace meltova::require_tags {

// One required SAM string tag and its value, typed as "TAG=VALUE" (e.g. "RG=mygroup").
//
// Thread safety: a value type.
struct TagValue {
    std::array<char, 2> tag{};
    sequence::ShortString value;

    // Splits at the first '='; the part before it must be exactly two ASCII bytes, the value is the rest (it may be
    // empty or hold further '='). Errors: "expected TAG=VALUE, got `{text}`" and
    // "tag must be exactly 2 ASCII characters, got `{tag}`".
    static Result<TagValue> parse(std::string_view text);

    // "TAG=VALUE", the typed form and the JSON form.
    std::string to_string() const;
    // "TagValue { tag: \"RG\", value: \"grp1\" }".
    std::string debug_string() const;

    friend bool operator==(const TagValue&, const TagValue&) = default;
};

}  // namespace meltova::require_tags
