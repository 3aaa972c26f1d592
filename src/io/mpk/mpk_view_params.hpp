#pragma once

#include <string>
#include <string_view>

#include <fmt/format.h>

#include "cli/arg.hpp"
#include "cli/command.hpp"
#include "cli/matches.hpp"
#include "cli/shared_options.hpp"
#include "utils/result.hpp"

namespace meltova::record_stream {

// The options of `view`.
struct MpkViewParams {
    // The record stream to print; "-" is standard input.
    std::string input;
    // Where the JSON lines go; "-" is standard output.
    std::string output = "-";

    // Adds the options of `view` to its command.
    static void attach(cli::Command& command) {
        command.arg(cli::Arg::positional("input").value_name("INPUT").required(true).help("Message Pack file to view"));
        command.arg(cli::output_option("Output file for the JSON lines, \"-\" for standard output", "-"));
    }
    // Rebuilds the record from the parse result of `view`.
    static Result<MpkViewParams> from_matches(const cli::Matches& matches) {
        MpkViewParams params;
        MELTOVA_TRY_ASSIGN(params.input, matches.get<std::string>("input"));
        MELTOVA_TRY_ASSIGN(params.output, matches.get<std::string>("output"));
        return params;
    }
    // "MpkViewParams { input: \"s.mpk.lz4\", output: \"-\" }".
    std::string debug_string() const {
        return fmt::format("MpkViewParams {{ input: {:?}, output: {:?} }}", input, output);
    }
};

}  // namespace meltova::record_stream

template <>
struct fmt::formatter<meltova::record_stream::MpkViewParams> : fmt::formatter<std::string_view> {
    auto format(const meltova::record_stream::MpkViewParams& params, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(params.debug_string(), ctx);
    }
};
