#pragma once

#include <optional>
#include <string>

#include "cli/command.hpp"
#include "cli/matches.hpp"
#include "meltova-types/region_text.hpp"
#include "utils/result.hpp"

namespace meltova::sequence {

struct Readers;

// The inputs of every subcommand that walks the genome: the sorted, indexed alignments, the indexed reference and
// an optional region (1-based, end inclusive, as typed).
//
// Thread safety: a value type, built once and shared read-only.
struct ReaderParams {
    std::string bam_file;                     // BAM or CRAM, with its index next to it
    std::string fasta_file;                   // FASTA, plain or bgzip, with .fai (and .gzi)
    std::optional<types::RegionText> region;  // restrict processing to this region

    // Opens the reference and the alignments; see `Readers`.
    Result<Readers> readers() const;

    // Adds the positional BAM_FILE, `-r/--fasta-file` and `-l/--region` under "Input Options". Both paths must be
    // existing files; the region must be a region text (`RegionText::parse`).
    static void attach(cli::Command& command);
    static Result<ReaderParams> from_matches(const cli::Matches& matches);

    // "ReaderParams { bam_file: \"a.bam\", fasta_file: \"ref.fa\", region: Some(\"chr1:1-10\") }".
    std::string debug_string() const;

    friend bool operator==(const ReaderParams&, const ReaderParams&) = default;
};

// The help of `--threads` of `call` and `per-read`, which process the alignments segment by segment.
inline constexpr char kThreadsHelp[] =
    "Number of threads to use for processing the BAM file. Will use all available threads when not specified";
inline constexpr char kThreadsLongHelp[] =
    "Number of threads to use for processing the BAM file. Will use all available threads when not specified.\n\nNote "
    "that VCF writing might use additional threads internally for compression. This can be overwritten with "
    "`--vcf-threads`.";

}  // namespace meltova::sequence
