#pragma once

#include <string>
#include <string_view>

#include <fmt/format.h>

#include "cli/command.hpp"
#include "cli/matches.hpp"
#include "utils/result.hpp"

namespace meltova::mbias {

// The options of `mbias`. They are added as the subcommand is built; until then the record is empty.
struct MBiasParams {
    // Adds the options of `mbias` to its command.
    static void attach(cli::Command& /*command*/) {}
    // Rebuilds the record from the parse result of `mbias`.
    static Result<MBiasParams> from_matches(const cli::Matches& /*matches*/) { return MBiasParams{}; }
    // The record name, then each field with its value: "MBiasParams { field: value }"; "MBiasParams" while empty.
    std::string debug_string() const { return "MBiasParams"; }
};

}  // namespace meltova::mbias

template <>
struct fmt::formatter<meltova::mbias::MBiasParams> : fmt::formatter<std::string_view> {
    auto format(const meltova::mbias::MBiasParams& params, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(params.debug_string(), ctx);
    }
};
