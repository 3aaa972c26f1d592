#pragma once

#include <string>
#include <string_view>

#include <fmt/format.h>

#include "cli/command.hpp"
#include "cli/matches.hpp"
#include "utils/result.hpp"

namespace meltova::call_reads {

// The options of `per-read`. They are added as the subcommand is built; until then the record is empty.
struct PerReadParams {
    // Adds the options of `per-read` to its command.
    static void attach(cli::Command& /*command*/) {}
    // Rebuilds the record from the parse result of `per-read`.
    static Result<PerReadParams> from_matches(const cli::Matches& /*matches*/) { return PerReadParams{}; }
    // The record name, then each field with its value: "PerReadParams { field: value }"; "PerReadParams" while empty.
    std::string debug_string() const { return "PerReadParams"; }
};

}  // namespace meltova::call_reads

template <>
struct fmt::formatter<meltova::call_reads::PerReadParams> : fmt::formatter<std::string_view> {
    auto format(const meltova::call_reads::PerReadParams& params, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(params.debug_string(), ctx);
    }
};
