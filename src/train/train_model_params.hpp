#pragma once

#include <string>
#include <string_view>

#include <fmt/format.h>

#include "cli/command.hpp"
#include "cli/matches.hpp"
#include "utils/result.hpp"

namespace meltova::train {

// The options of `ml train`. They are added as the subcommand is built; until then the record is empty.
struct TrainModelParams {
    // Adds the options of `ml train` to its command.
    static void attach(cli::Command& /*command*/) {}
    // Rebuilds the record from the parse result of `ml train`.
    static Result<TrainModelParams> from_matches(const cli::Matches& /*matches*/) { return TrainModelParams{}; }
    // The record name, then each field with its value: "TrainModelParams { field: value }"; "TrainModelParams" while
    // empty.
    std::string debug_string() const { return "TrainModelParams"; }
};

}  // namespace meltova::train

template <>
struct fmt::formatter<meltova::train::TrainModelParams> : fmt::formatter<std::string_view> {
    auto format(const meltova::train::TrainModelParams& params, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(params.debug_string(), ctx);
    }
};
