#pragma once

#include <string>
#include <string_view>

#include <fmt/format.h>

#include "cli/command.hpp"
#include "cli/matches.hpp"
#include "utils/result.hpp"

namespace meltova::record_stream {

// The options of `view`. They are added as the subcommand is built; until then the record is empty.
struct MpkViewParams {
    // Adds the options of `view` to its command.
    static void attach(cli::Command& /*command*/) {}
    // Rebuilds the record from the parse result of `view`.
    static Result<MpkViewParams> from_matches(const cli::Matches& /*matches*/) { return MpkViewParams{}; }
    // The record name, then each field with its value: "MpkViewParams { field: value }"; "MpkViewParams" while empty.
    std::string debug_string() const { return "MpkViewParams"; }
};

}  // namespace meltova::record_stream

template <>
struct fmt::formatter<meltova::record_stream::MpkViewParams> : fmt::formatter<std::string_view> {
    auto format(const meltova::record_stream::MpkViewParams& params, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(params.debug_string(), ctx);
    }
};
