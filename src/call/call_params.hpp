#pragma once

#include <string>
#include <string_view>

#include <fmt/format.h>

#include "cli/command.hpp"
#include "cli/matches.hpp"
#include "utils/result.hpp"

namespace meltova::call {

// The options of `call`. They are added as the subcommand is built; until then the record is empty.
struct CallParams {
    // Adds the options of `call` to its command.
    static void attach(cli::Command& /*command*/) {}
    // Rebuilds the record from the parse result of `call`.
    static Result<CallParams> from_matches(const cli::Matches& /*matches*/) { return CallParams{}; }
    // The record name, then each field with its value: "CallParams { field: value }"; "CallParams" while empty.
    std::string debug_string() const { return "CallParams"; }
};

}  // namespace meltova::call

template <>
struct fmt::formatter<meltova::call::CallParams> : fmt::formatter<std::string_view> {
    auto format(const meltova::call::CallParams& params, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(params.debug_string(), ctx);
    }
};
