#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "cli/command.hpp"
#include "cli/matches.hpp"
#include "main/defaults/option_defaults.hpp"
#include "sequence/reader_params.hpp"
#include "utils/result.hpp"

namespace meltova::bam {

// The options of `bam standard` and `bam legacy`, in the order their options are added.
//
// Thread safety: a value type, built once and shared read-only.
struct BamRewriteArgs {
    sequence::ReaderParams reader;
    std::uint64_t segment_max_length = defaults::kSegmentMaxLength;
    std::size_t threads = 1;
    std::string calls_file;    // BGZF calls BED written by `call`, with its tabix index
    std::string output = "-";  // "-" is standard output
    // Bytes of records a worker hands to the writer at a time; no option sets it.
    std::size_t part_bytes = std::size_t{64} << 10;

    // Adds the reader options, `--segment-max-length`, `-@/--threads`, CALLS_FILE and `-o/--output`.
    static void attach(cli::Command& command);
    // Rebuilds the record from the parse result of `bam standard` and `bam legacy`.
    static Result<BamRewriteArgs> from_matches(const cli::Matches& matches);
    // "BamRewriteArgs { reader: ReaderParams { ... }, segment_max_length: 100000, threads: 8, calls_file: \"c.bed.gz\",
    // output: \"-\" }".
    std::string debug_string() const;
};

}  // namespace meltova::bam

template <>
struct fmt::formatter<meltova::bam::BamRewriteArgs> : fmt::formatter<std::string_view> {
    auto format(const meltova::bam::BamRewriteArgs& params, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(params.debug_string(), ctx);
    }
};
