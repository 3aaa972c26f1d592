#pragma once

#include <string>
#include <string_view>

#include <fmt/format.h>

#include "cli/command.hpp"
#include "cli/matches.hpp"
#include "utils/result.hpp"

namespace meltova::verify {

// The options of `verify`. They are added as the subcommand is built; until then the record is empty.
struct VerifyParams {
    // Adds the options of `verify` to its command.
    static void attach(cli::Command& /*command*/) {}
    // Rebuilds the record from the parse result of `verify`.
    static Result<VerifyParams> from_matches(const cli::Matches& /*matches*/) { return VerifyParams{}; }
    // The record name, then each field with its value: "VerifyParams { field: value }"; "VerifyParams" while empty.
    std::string debug_string() const { return "VerifyParams"; }
};

}  // namespace meltova::verify

template <>
struct fmt::formatter<meltova::verify::VerifyParams> : fmt::formatter<std::string_view> {
    auto format(const meltova::verify::VerifyParams& params, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(params.debug_string(), ctx);
    }
};
