/*
 * Turns the `--bed` and `--bed-format` command-line options into a BedReadsParams and opens the
 * per-read BED writer from it. `attach` registers the two options and `from_matches` reads them
 * back, refusing a format name that `parse_cli_name` does not take. `check_output_limits` and
 * `writer` both take the format from `format`, so the limits are checked for the same format the
 * writer then opens.
 */
#include "bed/per_read/bed_reads_params.hpp"

#include <vector>

#include <fmt/format.h>

#include "sequence/short_string.hpp"
#include "utils/logging.hpp"

namespace meltova::bed {

namespace {

constexpr std::string_view kLogTarget = "meltova::bed::per_read";

// Lists one possible value, with its help text, for each entry of `kBedFormats`, in table order.
std::vector<cli::PossibleValue> format_values() {
    std::vector<cli::PossibleValue> values;
    for (const BedFormatInfo& info : kBedFormats)
        values.push_back({std::string(info.cli_name), std::string(info.help)});
    return values;
}

}  // namespace

// A format given on the command line wins; without one, the format is guessed from `bed`, which is
// "-" by default.
BedFormat BedReadsParams::format() const { return bed_format ? *bed_format : format_from_path(bed); }

Status BedReadsParams::check_output_limits() const {
    return BedOutput::check_limits(bed, format()).with_context([&] {
        return "Failed to create BED writer for " + bed;
    });
}

Result<BedWriter<PerRead>> BedReadsParams::writer() const {
    MELTOVA_SPAN(Debug, "writer");
    return BedWriter<PerRead>::open(bed, format()).with_context([&] {
        return "Failed to create BED writer for " + bed;
    });
}

void BedReadsParams::attach(cli::Command& command) {
    command.arg(cli::Arg::option("bed")
                    .value_name("BED")
                    .default_value("-")
                    .help("Output BED file with all reads")
                    .heading("Output Options"));
    command.arg(cli::Arg::option("bed_format")
                    .value_name("BED_FORMAT")
                    .possible_values(format_values())
                    .requires_arg("bed")
                    .help("Format of the output BED reads file")
                    .long_help("Format of the output BED reads file\n\nIf not specified, the format is guessed based "
                               "on the file extension.")
                    .heading("Output Options"));
}

Result<BedReadsParams> BedReadsParams::from_matches(const cli::Matches& matches) {
    BedReadsParams params;
    // `get` rather than `get_optional`, because `attach` gives `--bed` the default "-", so it has
    // a value even when not passed.
    MELTOVA_TRY_ASSIGN(params.bed, matches.get<std::string>("bed"));
    MELTOVA_TRY_ASSIGN(const std::optional<std::string> format, matches.get_optional<std::string>("bed_format"));
    if (format) {
        // An unknown name leaves `bed_format` empty and is reported as an error here, instead of
        // falling back to the guess from the path.
        params.bed_format = parse_cli_name(*format);
        if (!params.bed_format) return Report(fmt::format("invalid value '{}' for 'bed_format'", *format));
    }
    return params;
}

std::string BedReadsParams::debug_string() const {
    // The doubled braces print literal ones. The path is printed through ShortString's debug form,
    // and the format as Some(name) or None.
    return fmt::format("BedReadsParams {{ bed: {}, bed_format: {} }}",
                       sequence::debug_string(sequence::ShortString(bed)),
                       bed_format ? fmt::format("Some({})", name(*bed_format)) : std::string("None"));
}

}  // namespace meltova::bed
