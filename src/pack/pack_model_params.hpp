#pragma once

#include <string>
#include <string_view>

#include <fmt/format.h>

#include "cli/command.hpp"
#include "cli/matches.hpp"
#include "utils/result.hpp"

namespace meltova::pack {

// The options of `ml pack`. They are added as the subcommand is built; until then the record is empty.
struct PackModelParams {
    // Adds the options of `ml pack` to its command.
    static void attach(cli::Command& /*command*/) {}
    // Rebuilds the record from the parse result of `ml pack`.
    static Result<PackModelParams> from_matches(const cli::Matches& /*matches*/) { return PackModelParams{}; }
    // The record name, then each field with its value: "PackModelParams { field: value }"; "PackModelParams" while
    // empty.
    std::string debug_string() const { return "PackModelParams"; }
};

}  // namespace meltova::pack

template <>
struct fmt::formatter<meltova::pack::PackModelParams> : fmt::formatter<std::string_view> {
    auto format(const meltova::pack::PackModelParams& params, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(params.debug_string(), ctx);
    }
};
