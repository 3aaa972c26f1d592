/*
 * Registers the input arguments shared by the genome-walking subcommands and reads them back into
 * a `ReaderParams`. `attach` declares them, `from_matches` fetches them by the same names and
 * parses the region a second time into its typed form, and `debug_string` prints the value with
 * quoted paths.
 */
#include "sequence/reader_params.hpp"

#include <fmt/format.h>

#include "cli/file_check.hpp"
#include "meltova-types/region_check.hpp"
#include "sequence/fasta_reader.hpp"

namespace meltova::sequence {

namespace {

// Built by a function so `attach` and `from_matches` share one definition; `from_matches` uses its
// display name in region parse errors.
cli::Arg region_option() {
    return cli::Arg::option("region")
        .short_name('l')
        .value_name("REGION")
        .help(
            "Restrict to a specific chromosome or region of a chromosome. Format is \"chr\", \"chr:start\" or "
            "\"chr:start-end\", where start is 1-based and end is inclusive")
        .validator(types::region_text_error)
        .heading("Input Options");
}

}  // namespace

void ReaderParams::attach(cli::Command& command) {
    command.arg(cli::Arg::positional("bam_file")
                    .value_name("BAM_FILE")
                    .help("Path to sorted and indexed BAM file")
                    .required(true)
                    .validator(cli::existing_file)
                    .heading("Input Options"));
    command.arg(cli::Arg::option("fasta_file")
                    .short_name('r')
                    .value_name("FASTA_FILE")
                    .help("Path to sorted and indexed (via samtools faidx) FASTA file. Can be bgzip compressed, but "
                          "requires both a gzi index and a fai index")
                    .required(true)
                    .validator(cli::existing_file)
                    .heading("Input Options"));
    command.arg(region_option());
}

Result<ReaderParams> ReaderParams::from_matches(const cli::Matches& matches) {
    ReaderParams params;
    // These names must match those given in `attach`; a mismatch only shows up as an error here at
    // run time.
    MELTOVA_TRY_ASSIGN(params.bam_file, matches.get<std::string>("bam_file"));
    MELTOVA_TRY_ASSIGN(params.fasta_file, matches.get<std::string>("fasta_file"));
    MELTOVA_TRY_ASSIGN(const std::optional<std::string> region, matches.get_optional<std::string>("region"));
    if (region) {
        // The validator has already checked the text at parse time; this converts it to a
        // `RegionText`, naming the option in any error.
        MELTOVA_TRY_ASSIGN(params.region, types::region_option_value(*region, region_option().display()));
    }
    return params;
}

std::string ReaderParams::debug_string() const {
    // The doubled braces are fmt's escape for literal braces around the fields.
    return fmt::format("ReaderParams {{ bam_file: {}, fasta_file: {}, region: {} }}", quoted_path(bam_file),
                       quoted_path(fasta_file),
                       region ? fmt::format("Some({})", quoted_path(region->text())) : std::string("None"));
}

}  // namespace meltova::sequence
