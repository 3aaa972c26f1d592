#pragma once

#include <string>
#include <vector>

#include "call/require_tags/tag_requirement.hpp"
#include "call/require_tags/tag_value.hpp"
#include "cli/command.hpp"
#include "cli/matches.hpp"
#include "utils/result.hpp"

namespace meltova::require_tags {

// `--require-tags`: reads must carry one of these string tag values; empty when the option is not given.
//
// Thread safety: a value type, built once and shared read-only.
struct RequireTagsParams {
    std::vector<TagValue> require_tags;  // in typing order

    // The shared requirement of a segment's read filter; absent when the list is empty.
    TagRequirement requirement() const { return TagRequirement(require_tags); }

    // Adds `--require-tags TAG=VALUE...` under "Input Options" (one or more values per occurrence, repeatable).
    static void attach(cli::Command& command);
    static Result<RequireTagsParams> from_matches(const cli::Matches& matches);

    // "RequireTagsParams { require_tags: [TagValue { ... }] }".
    std::string debug_string() const;

    friend bool operator==(const RequireTagsParams&, const RequireTagsParams&) = default;
};

}  // namespace meltova::require_tags
