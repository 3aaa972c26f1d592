#pragma once

#include <string>
#include <string_view>

#include <fmt/format.h>

#include "cli/command.hpp"
#include "cli/matches.hpp"
#include "utils/result.hpp"

namespace meltova::convert {

// The options of `convert`. They are added as the subcommand is built; until then the record is empty.
struct ConvertParams {
    // Adds the options of `convert` to its command.
    static void attach(cli::Command& /*command*/) {}
    // Rebuilds the record from the parse result of `convert`.
    static Result<ConvertParams> from_matches(const cli::Matches& /*matches*/) { return ConvertParams{}; }
    // The record name, then each field with its value: "ConvertParams { field: value }"; "ConvertParams" while empty.
    std::string debug_string() const { return "ConvertParams"; }
};

}  // namespace meltova::convert

template <>
struct fmt::formatter<meltova::convert::ConvertParams> : fmt::formatter<std::string_view> {
    auto format(const meltova::convert::ConvertParams& params, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(params.debug_string(), ctx);
    }
};
