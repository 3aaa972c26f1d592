/*
 * Turns the `--bed` and `--bed-format` command-line options into `BedParams` and, from them, opens
 * the calls-BED writer. `attach` registers the options and `from_matches` reads them back after
 * parsing. `format`, `check_output_limits` and `writer` then resolve the format and check or open
 * the output path. The filter flag is passed on to `BedRecordsFilterParams` in both `attach` and
 * `from_matches`.
 */
#include "bed/meltova1/bed_params.hpp"

#include <vector>

#include <fmt/format.h>

#include "sequence/short_string.hpp"
#include "utils/logging.hpp"

namespace meltova::bed {

namespace {

constexpr std::string_view kLogTarget = "meltova::bed::meltova1";

// Builds the choices of `--bed-format` from `kBedFormats`, so the command line accepts and lists
// them in table order with their help texts.
std::vector<cli::PossibleValue> format_values() {
    std::vector<cli::PossibleValue> values;
    for (const BedFormatInfo& info : kBedFormats)
        values.push_back({std::string(info.cli_name), std::string(info.help)});
    return values;
}

}  // namespace

BedFormat BedParams::format() const {
    if (bed_format) return *bed_format;
    // With no `bed` the path is empty, which `format_from_path` maps to `Bed`.
    return format_from_path(bed ? std::string_view(*bed) : std::string_view());
}

Status BedParams::check_output_limits() const {
    if (!bed) return success();
    // The context text is the same as in `writer`, so a limit failure reads like a failure to
    // create the writer.
    return BedOutput::check_limits(*bed, format()).with_context([&] {
        return "Failed to create BED writer for " + *bed;
    });
}

Result<std::optional<BedWriter<Meltova1BedFormat>>> BedParams::writer() const {
    MELTOVA_SPAN(Debug, "writer");
    using Writer = BedWriter<Meltova1BedFormat>;
    if (!bed) return std::optional<Writer>();
    auto writer = Writer::open(*bed, format());
    // An open failure is an error, while a missing `bed` above is a success with no writer.
    if (!writer.ok()) return std::move(writer).error().context("Failed to create BED writer for " + *bed);
    return std::optional<Writer>(std::move(writer).value());
}

void BedParams::attach(cli::Command& command) {
    command.arg(cli::Arg::option("bed")
                    .value_name("BED")
                    .num_values(0, 1)
                    .default_missing_value("-")
                    .help("Output BED file with the called methylated positions")
                    .heading("Output Options"));
    command.arg(cli::Arg::option("bed_format")
                    .value_name("BED_FORMAT")
                    .possible_values(format_values())
                    .requires_arg("bed")
                    .help("Format of the output BED file")
                    .long_help("Format of the output BED file\n\nIf not specified, the format is guessed based on the "
                               "file extension.")
                    .heading("Output Options"));
    BedRecordsFilterParams::attach(command);
}

Result<BedParams> BedParams::from_matches(const cli::Matches& matches) {
    BedParams params;
    MELTOVA_TRY_ASSIGN(params.bed, matches.get_optional<std::string>("bed"));
    MELTOVA_TRY_ASSIGN(const std::optional<std::string> format, matches.get_optional<std::string>("bed_format"));
    if (format) {
        params.bed_format = parse_cli_name(*format);
        // `parse_cli_name` is exact and case-sensitive, so a text outside the table, such as
        // "BED", gives "invalid value 'BED' for 'bed_format'".
        if (!params.bed_format) return Report(fmt::format("invalid value '{}' for 'bed_format'", *format));
    }
    MELTOVA_TRY_ASSIGN(params.filters, BedRecordsFilterParams::from_matches(matches));
    return params;
}

std::string BedParams::debug_string() const {
    return fmt::format(
        "BedParams {{ bed: {}, bed_format: {}, filters: {} }}",
        bed ? fmt::format("Some({})", sequence::debug_string(sequence::ShortString(*bed))) : std::string("None"),
        bed_format ? fmt::format("Some({})", name(*bed_format)) : std::string("None"), filters.debug_string());
}

}  // namespace meltova::bed
