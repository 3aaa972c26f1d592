/*
 * Declares the options of convert on a command and reads them back from the parse result into
 * ConvertParams. from_matches asks for each key by the id given in attach ("input", "error_model",
 * "total_threads" and so on). It therefore needs matches from a command that attach prepared. The
 * filter options are attached and read by RecordFilters and BedRecordsFilterParams themselves.
 * debug_string renders every field for logs.
 */
#include "convert/convert_params.hpp"

#include "cli/shared_options.hpp"
#include "main/defaults/option_defaults.hpp"
#include "meltova-types/probability_option.hpp"
#include "utils/utf8.hpp"

namespace meltova::convert {

void ConvertParams::attach(cli::Command& command) {
    command.arg(cli::Arg::option("input")
                    .short_name('i')
                    .value_name("INPUT")
                    .help("Input file")
                    .default_value("-")
                    .heading("Input Options"));
    command.arg(cli::Arg::option("input_format")
                    .short_name('f')
                    .value_name("INPUT_FORMAT")
                    .help("Input file format, guessed from file extension if not specified")
                    .possible_values(formats::InputFormat::possible_values())
                    .heading("Input Options"));
    // The shared output option gives `-o, --output` under Output Options, with "-" as the default.
    command.arg(cli::output_option("Output file", "-"));
    command.arg(cli::Arg::option("output_format")
                    .short_name('F')
                    .value_name("OUTPUT_FORMAT")
                    .help("Output file format, guessed from file extension if not specified")
                    .possible_values(formats::OutputFormat::possible_values())
                    .heading("Output Options"));
    // The validator rejects an unknown model at parse time with ErrorModel's own message, so the
    // later parse in from_matches sees only text that passed this check.
    command.arg(cli::Arg::option("error_model")
                    .value_name("ERROR_MODEL")
                    .default_value("novaseq6000")
                    .possible_values(variant_calling::ErrorModel::possible_values())
                    .validator([](std::string_view text) -> std::optional<std::string> {
                        auto parsed = variant_calling::ErrorModel::parse(text);
                        if (!parsed.ok()) return parsed.error().message();
                        return std::nullopt;
                    })
                    .heading("Processing Options"));
    record_filters::RecordFilters::attach(command);
    bed::BedRecordsFilterParams::attach(command);
    // The id ml_threshold differs from the long name bed-ml, and from_matches reads the value by
    // the id. The value stays a string until Probability::parse reads it.
    command.arg(cli::Arg::option("ml_threshold")
                    .long_name("bed-ml")
                    .value_name("ML_THRESHOLD")
                    .help("Minimum ML score to consider a position as variant")
                    .long_help("Minimum ML score to consider a position as variant\n\nThis does nothing if the input "
                               "data does not contain ML scores.")
                    .default_computed(&defaults::bed_ml)
                    .validator(types::probability_option_error)
                    .heading("Filter Options"));
    // The id total_threads replaces the default "threads" key. The value falls back to
    // MELTOVA_THREADS, then to the computed default, and is capped at kMaxThreads.
    command.arg(cli::threads_option({.id = "total_threads",
                                     .help = "Total number of threads to use (e.g. for parallel compression)",
                                     .env = "MELTOVA_THREADS",
                                     .default_text = &defaults::threads}));
}

Result<ConvertParams> ConvertParams::from_matches(const cli::Matches& matches) {
    ConvertParams params;
    MELTOVA_TRY_ASSIGN(params.input, matches.get<std::string>("input"));
    MELTOVA_TRY_ASSIGN(const auto input_format, matches.get_optional<std::string>("input_format"));
    // The text was already restricted to the parser's possible_values before it reaches
    // from_cli_name.
    if (input_format) params.input_format = formats::InputFormat::from_cli_name(*input_format);
    MELTOVA_TRY_ASSIGN(params.output, matches.get<std::string>("output"));
    MELTOVA_TRY_ASSIGN(const auto output_format, matches.get_optional<std::string>("output_format"));
    if (output_format) params.output_format = formats::OutputFormat::from_cli_name(*output_format);
    MELTOVA_TRY_ASSIGN(const std::string error_model, matches.get<std::string>("error_model"));
    MELTOVA_TRY_ASSIGN(params.error_model, variant_calling::ErrorModel::parse(error_model));
    MELTOVA_TRY_ASSIGN(params.vcf_filter, record_filters::RecordFilters::from_matches(matches));
    MELTOVA_TRY_ASSIGN(params.bed_params, bed::BedRecordsFilterParams::from_matches(matches));
    // The value comes from the command line, else from the computed default, and is then turned
    // into a Probability.
    MELTOVA_TRY_ASSIGN(const std::string ml_threshold, matches.get<std::string>("ml_threshold"));
    MELTOVA_TRY_ASSIGN(params.ml_threshold, types::Probability::parse(ml_threshold));
    // Read as size_t, the same type that ThreadsOption's default value_check accepts.
    MELTOVA_TRY_ASSIGN(params.total_threads, matches.get<std::size_t>("total_threads"));
    return params;
}

std::string ConvertParams::debug_string() const {
    // Renders an unset format as None and a set one as Some(...) around its own debug_string.
    const auto optional = [](const auto& format) {
        return format ? fmt::format("Some({})", format->debug_string()) : std::string("None");
    };
    return fmt::format(
        "ConvertParams {{ input: {}, input_format: {}, output: {}, output_format: {}, error_model: {}, vcf_filter: "
        "{}, bed_params: {}, ml_threshold: {}, total_threads: {} }}",
        quoted(input), optional(input_format), quoted(output), optional(output_format), error_model.debug_string(),
        vcf_filter.debug_string(), bed_params.debug_string(), types::debug_string(ml_threshold), total_threads);
}

}  // namespace meltova::convert
