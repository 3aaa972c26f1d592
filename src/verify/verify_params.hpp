#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "cli/command.hpp"
#include "cli/matches.hpp"
#include "meltova-types/region_text.hpp"
#include "utils/result.hpp"

namespace meltova::verify {

// The options of `verify`. Paths are kept as typed; the parser does not look at the file system.
//
// Thread safety: a value type, built once and read only.
struct VerifyParams {
    std::string predictions;                 // the call set to verify, normally written by `call`
    std::optional<std::string> truth;        // truth VCF
    std::optional<std::string> competitor;   // another caller's VCF
    std::vector<types::RegionText> regions;  // restrict the comparison to these, in command-line order
    std::optional<std::string> output_json;  // JSON report
    std::optional<std::string> output_html;  // HTML report
    std::size_t threads = 2;                 // decompression threads of each input reader

    // Adds the options of `verify` in their help order. `--threads` falls back to `MELTOVA_THREADS`.
    static void attach(cli::Command& command);
    // Rebuilds the record from the parse result of `verify`.
    static Result<VerifyParams> from_matches(const cli::Matches& matches);
    // "VerifyParams { predictions: \"p.vcf\", truth: Some(\"t.vcf\"), ..., regions: [\"chr1\"], ..., threads: 8 }".
    std::string debug_string() const;
};

}  // namespace meltova::verify

template <>
struct fmt::formatter<meltova::verify::VerifyParams> : fmt::formatter<std::string_view> {
    auto format(const meltova::verify::VerifyParams& params, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(params.debug_string(), ctx);
    }
};
