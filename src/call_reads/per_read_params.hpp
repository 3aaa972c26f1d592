#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "bed/per_read/bed_reads_params.hpp"
#include "call/variant_calling/read_flags.hpp"
#include "cli/command.hpp"
#include "cli/matches.hpp"
#include "main/defaults/option_defaults.hpp"
#include "sequence/reader_params.hpp"
#include "utils/result.hpp"

namespace meltova::call_reads {

// The options of `per-read`, in the order of the help output. The segments do not overlap; `segment_overlap` is
// the reference margin fetched past a segment's end for reads that start in it and reach beyond it.
//
// Thread safety: a value type, built once and shared read-only.
struct PerReadParams {
    sequence::ReaderParams segments;
    std::uint64_t segment_max_length = defaults::kSegmentMaxLength;
    std::uint64_t segment_overlap = defaults::kPerReadSegmentOverlap;  // reference bases past the segment end
    std::optional<std::string> calls;  // calls BED written by `call` (BGZF with tabix index)
    variant_calling::ReadFlags read_flags;
    std::uint32_t max_read_length = defaults::kMaxReadLength;  // longer stored sequences are skipped
    std::uint8_t min_mapq = defaults::kMinMapq;
    bool all_reads = false;               // report reads without CpGs too
    bool exclude_ambiguous = false;       // unusable pairs get no strand instead of one guessed from their flags
    bool unpaired = defaults::kUnpaired;  // strand from the alignment direction alone; pair bits ignored
    bed::BedReadsParams bed_reads;
    bool count_clipped = false;  // read positions count leading soft clips
    std::size_t total_threads = 1;

    // Adds the options of `per-read` to its command in field order.
    static void attach(cli::Command& command);
    // Rebuilds the record from the parse result of `per-read`.
    static Result<PerReadParams> from_matches(const cli::Matches& matches);
    // "PerReadParams { segments: ReaderParams { ... }, segment_max_length: 100000, ..., total_threads: 8 }".
    std::string debug_string() const;

    friend bool operator==(const PerReadParams&, const PerReadParams&) = default;
};

}  // namespace meltova::call_reads

template <>
struct fmt::formatter<meltova::call_reads::PerReadParams> : fmt::formatter<std::string_view> {
    auto format(const meltova::call_reads::PerReadParams& params, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(params.debug_string(), ctx);
    }
};
