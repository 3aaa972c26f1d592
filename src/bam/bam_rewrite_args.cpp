/*
 * Declares the options of the BAM rewrite commands on a cli::Command and reads them back into a
 * BamRewriteArgs, plus a text form for logs. `from_matches` looks each value up by the name its
 * option was given in `attach`, so it must read the parse result of a command that `attach` set
 * up.
 */
#include "bam/bam_rewrite_args.hpp"

#include <optional>

#include "cli/file_check.hpp"
#include "cli/shared_options.hpp"
#include "main/defaults/option_defaults.hpp"
#include "sequence/fasta_reader.hpp"
#include "sequence/segmentation_params.hpp"

namespace meltova::bam {

void BamRewriteArgs::attach(cli::Command& command) {
    sequence::ReaderParams::attach(command);
    command.arg(sequence::SegmentationParams::max_length_option());
    command.arg(cli::threads_option(
        {.help = "Number of threads to use for processing the BAM file", .default_text = &defaults::threads}));
    command.arg(cli::Arg::positional("calls_file")
                    .value_name("CALLS_FILE")
                    .help("Meltova's calls to determine methylation")
                    .required(true)
                    .validator(cli::existing_file)
                    .heading("Input Options"));
    command.arg(cli::output_option("Output file", "-"));
}

// Fields are filled in order, and the first lookup that fails returns its error without reading
// the rest; `part_bytes` is not read here and keeps its default.
Result<BamRewriteArgs> BamRewriteArgs::from_matches(const cli::Matches& matches) {
    BamRewriteArgs args;
    MELTOVA_TRY_ASSIGN(args.reader, sequence::ReaderParams::from_matches(matches));
    MELTOVA_TRY_ASSIGN(args.segment_max_length, matches.get<std::uint64_t>("segment_max_length"));
    MELTOVA_TRY_ASSIGN(args.threads, matches.get<std::size_t>("threads"));
    MELTOVA_TRY_ASSIGN(args.calls_file, matches.get<std::string>("calls_file"));
    MELTOVA_TRY_ASSIGN(args.output, matches.get<std::string>("output"));
    return args;
}

std::string BamRewriteArgs::debug_string() const {
    return fmt::format(
        "BamRewriteArgs {{ reader: {}, segment_max_length: {}, threads: {}, calls_file: {}, output: {} }}",
        reader.debug_string(), segment_max_length, threads, sequence::quoted_path(calls_file),
        sequence::quoted_path(output));
}

}  // namespace meltova::bam
