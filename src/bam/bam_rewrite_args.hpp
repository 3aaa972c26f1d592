#pragma once

#include <string>
#include <string_view>

#include <fmt/format.h>

#include "cli/command.hpp"
#include "cli/matches.hpp"
#include "utils/result.hpp"

namespace meltova::bam {

// The options of `bam standard` and `bam legacy`. They are added as the subcommand is built; until then the record is
// empty.
struct BamRewriteArgs {
    // Adds the options of `bam standard` and `bam legacy` to its command.
    static void attach(cli::Command& /*command*/) {}
    // Rebuilds the record from the parse result of `bam standard` and `bam legacy`.
    static Result<BamRewriteArgs> from_matches(const cli::Matches& /*matches*/) { return BamRewriteArgs{}; }
    // The record name, then each field with its value: "BamRewriteArgs { field: value }"; "BamRewriteArgs" while empty.
    std::string debug_string() const { return "BamRewriteArgs"; }
};

}  // namespace meltova::bam

template <>
struct fmt::formatter<meltova::bam::BamRewriteArgs> : fmt::formatter<std::string_view> {
    auto format(const meltova::bam::BamRewriteArgs& params, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(params.debug_string(), ctx);
    }
};
