/*
 * Declares the options of per-read and reads them back into PerReadParams. attach registers the
 * options in field order and reuses the shared option sets for readers, segmentation, read flags,
 * BED output and threads. from_matches reads each value back by the same id, so an id renamed in
 * one place must be renamed in the other. debug_string prints every field for logs.
 */
#include "call_reads/per_read_params.hpp"

#include "cli/file_check.hpp"
#include "cli/shared_options.hpp"
#include "main/defaults/option_defaults.hpp"
#include "sequence/fasta_reader.hpp"
#include "sequence/segmentation_params.hpp"

namespace meltova::call_reads {

namespace {

// Validator for --calls: no message when cli::file_problem finds nothing, one message for a
// missing path and another for any other problem.
std::optional<std::string> calls_file_error(std::string_view text) {
    const std::optional<cli::FileProblem> problem = cli::file_problem(text);
    if (!problem) return std::nullopt;
    if (*problem == cli::FileProblem::Missing) return fmt::format("Calls file does not exist: {}", text);
    return fmt::format("Calls path is not a file: {}", text);
}

}  // namespace

void PerReadParams::attach(cli::Command& command) {
    sequence::ReaderParams::attach(command);
    command.arg(sequence::SegmentationParams::max_length_option());
    // Here the overlap is the reference margin fetched past a segment's end, so per-read passes
    // its own default.
    command.arg(sequence::SegmentationParams::overlap_option(&defaults::per_read_segment_overlap));
    command.arg(cli::Arg::option("calls")
                    .value_name("CALLS")
                    .help("BED file Meltova wrote with methylation calls per position")
                    .validator(calls_file_error)
                    .heading("Input Options"));
    variant_calling::ReadFlags::attach(command);
    // Reads whose stored sequence is longer than this are skipped and counted; a run where that
    // leaves no row fails.
    command.arg(cli::Arg::option("max_read_length")
                    .short_name('w')
                    .value_name("MAX_READ_LENGTH")
                    .help("expected maximum read length. If set too short, some read positions might not get counted. "
                          "Safest to set this a bit higher than the actual read length, to allow for indels in reads")
                    .default_computed(&defaults::max_read_length)
                    .value_parser<std::uint32_t>()
                    .heading("Filter Options"));
    // MAPQ is one byte in BAM, hence uint8; reads with a lower mapping quality are dropped.
    command.arg(cli::Arg::option("min_mapq")
                    .short_name('q')
                    .value_name("MIN_MAPQ")
                    .help("Minimum mapping quality per aligned read")
                    .default_computed(&defaults::min_mapq)
                    .value_parser<std::uint8_t>()
                    .heading("Filter Options"));
    // Without this flag a read is reported only when it covers at least one CpG.
    command.arg(cli::Arg::flag("all_reads")
                    .short_name('A')
                    .help("Report reads with no CpGs in them")
                    .heading("Output Options"));
    command.arg(cli::Arg::flag("exclude_ambiguous")
                    .help("Exclude reads where the orientation cannot be unambiguously determined")
                    .heading("Filter Options"));
    // The value reaches both the read filter and the strand guess.
    command.arg(cli::Arg::flag("unpaired")
                    .help("Enable unpaired mode")
                    .long_help("Enable unpaired mode\n\nIn this mode, unpaired reads are accepted and orientation is "
                               "inferred from alignment direction only (forward=OT, reverse=OB).")
                    .heading("Filter Options"));
    bed::BedReadsParams::attach(command);
    // When set, no leading soft clip is subtracted from read positions; hard clips never count,
    // being absent from SEQ.
    command.arg(cli::Arg::flag("count_clipped")
                    .help("Count clipped positions")
                    .long_help("Count clipped positions\n\nBy default, meltova ignores the leading (soft and hard) "
                               "clipped positions in the \"positions in read\" columns. The indices written can be "
                               "seen as \"position in read relative to the first base actually aligned\".\n\nIf "
                               "`--count-clipped` is set, clipped positions will instead be counted. The indices "
                               "written then match the sequence of the read.")
                    .heading("Filter Options"));
    // One thread writes: call_reads runs max(total - 1, 1) workers, so a value of 0 or 1 still
    // gives one worker.
    command.arg(cli::threads_option({.id = "total_threads",
                                     .help = sequence::kThreadsHelp,
                                     .long_help = sequence::kThreadsLongHelp,
                                     .default_text = &defaults::per_read_threads}));
}

Result<PerReadParams> PerReadParams::from_matches(const cli::Matches& matches) {
    PerReadParams params;
    // The first field that fails to parse returns its error at once, and the fields after it are
    // not read.
    MELTOVA_TRY_ASSIGN(params.segments, sequence::ReaderParams::from_matches(matches));
    MELTOVA_TRY_ASSIGN(params.segment_max_length, matches.get<std::uint64_t>("segment_max_length"));
    MELTOVA_TRY_ASSIGN(params.segment_overlap, matches.get<std::uint64_t>("segment_overlap"));
    MELTOVA_TRY_ASSIGN(params.calls, matches.get_optional<std::string>("calls"));
    MELTOVA_TRY_ASSIGN(params.read_flags, variant_calling::ReadFlags::from_matches(matches));
    MELTOVA_TRY_ASSIGN(params.max_read_length, matches.get<std::uint32_t>("max_read_length"));
    MELTOVA_TRY_ASSIGN(params.min_mapq, matches.get<std::uint8_t>("min_mapq"));
    // flag() yields a bool directly, so these fields need no error path.
    params.all_reads = matches.flag("all_reads");
    params.exclude_ambiguous = matches.flag("exclude_ambiguous");
    params.unpaired = matches.flag("unpaired");
    MELTOVA_TRY_ASSIGN(params.bed_reads, bed::BedReadsParams::from_matches(matches));
    params.count_clipped = matches.flag("count_clipped");
    MELTOVA_TRY_ASSIGN(params.total_threads, matches.get<std::size_t>("total_threads"));
    return params;
}

// calls prints as Some(quoted path) or None; nested params print through their own debug_string.
std::string PerReadParams::debug_string() const {
    return fmt::format(
        "PerReadParams {{ segments: {}, segment_max_length: {}, segment_overlap: {}, calls: {}, read_flags: {}, "
        "max_read_length: {}, min_mapq: {}, all_reads: {}, exclude_ambiguous: {}, unpaired: {}, bed_reads: {}, "
        "count_clipped: {}, total_threads: {} }}",
        segments.debug_string(), segment_max_length, segment_overlap,
        calls ? fmt::format("Some({})", sequence::quoted_path(*calls)) : std::string("None"), read_flags.debug_string(),
        max_read_length, min_mapq, all_reads, exclude_ambiguous, unpaired, bed_reads.debug_string(), count_clipped,
        total_threads);
}

}  // namespace meltova::call_reads
