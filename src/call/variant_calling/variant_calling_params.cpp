/*
 * Registers the `call` options for read handling, depth limits and the error model on a command,
 * and reads them back into a VariantCallingParams. `attach` must run on the command before parsing
 * so that `from_matches` finds every name it looks up. Each function handles this type's own
 * options first, then passes the quality, read-mask and read-flag groups to those types' own
 * `attach` and `from_matches`. `debug_string` prints each field in declaration order, using
 * `debug_string` for the error model and the nested groups.
 */
#include "call/variant_calling/variant_calling_params.hpp"

#include <fmt/format.h>

#include "main/defaults/option_defaults.hpp"

namespace meltova::variant_calling {

void VariantCallingParams::attach(cli::Command& command) {
    // Flags take no value. Most defaults come from `defaults` through `default_computed`; only
    // `error_model` below gives a literal default.
    command.arg(
        cli::Arg::flag("unpaired")
            .help("Enable unpaired mode")
            .long_help("Enable unpaired mode\n\nIn this mode, unpaired reads are accepted and strand assignment "
                       "uses only the read's alignment direction (forward=OT, reverse=OB).")
            .default_computed(&defaults::unpaired)
            .heading("Filter Options"));
    command.arg(cli::Arg::option("error_model")
                    .value_name("ERROR_MODEL")
                    .help("The error model to use")
                    .long_help("The error model to use\n\nAccepts platform names or a custom error rate (e.g., 0.005)")
                    .default_value("novaseq6000")
                    .possible_values(ErrorModel::possible_values())
                    .validator([](std::string_view text) -> std::optional<std::string> {
                        auto parsed = ErrorModel::parse(text);
                        if (!parsed.ok()) return parsed.error().message();
                        return std::nullopt;
                    })
                    .heading("Processing Options"));
    command.arg(cli::Arg::flag("keep_overlapping_reads")
                    .help("Whether to keep overlapping paired-end reads")
                    .default_computed(&defaults::keep_overlapping_reads)
                    .heading("Filter Options"));
    command.arg(cli::Arg::option("linear_dedup_threshold")
                    .value_name("LINEAR_DEDUP_THRESHOLD")
                    .help("Depth threshold below which linear name dedup is used instead of a hashmap")
                    .long_help("Depth threshold below which linear name dedup is used instead of a hashmap\n\nAt "
                               "pileup positions whose depth is at most this value, the read-name deduplication of "
                               "overlapping mates scans parallel suffix and name arrays linearly instead of using a "
                               "hash map. 0 means always use the hash map.")
                    .default_computed(&defaults::linear_dedup_threshold)
                    .value_parser<std::size_t>()
                    .heading("Processing Options"));
    command.arg(cli::Arg::option("v_min_depth")
                    .value_name("V_MIN_DEPTH")
                    .default_computed(&defaults::v_min_depth)
                    .value_parser<std::uint32_t>()
                    .heading("Filter Options"));
    command.arg(cli::Arg::option("max_coverage")
                    .value_name("MAX_COVERAGE")
                    .default_computed(&defaults::max_coverage)
                    .value_parser<std::uint32_t>()
                    .heading("Filter Options"));
    // The nested groups' options are added after this type's own, in the same order `from_matches`
    // reads them back.
    QualityFilterParams::attach(command);
    ReadMaskParams::attach(command);
    ReadFlags::attach(command);
}

Result<VariantCallingParams> VariantCallingParams::from_matches(const cli::Matches& matches) {
    VariantCallingParams params;
    params.unpaired = matches.flag("unpaired");
    // The matches keep the error model as text, so it is parsed again here into an ErrorModel; the
    // validator only checked it.
    MELTOVA_TRY_ASSIGN(const std::string model, matches.get<std::string>("error_model"));
    auto error_model = ErrorModel::parse(model);
    // A failure gives a report naming both the option and the value, as "invalid value 'x' for
    // 'error_model': " followed by the parse message.
    if (!error_model.ok()) {
        return Report(fmt::format("invalid value '{}' for 'error_model': {}", model, error_model.error().message()));
    }
    params.error_model = *error_model;
    params.keep_overlapping_reads = matches.flag("keep_overlapping_reads");
    // Each MELTOVA_TRY_ASSIGN returns the first failing lookup's error at once, so the fields
    // after it are never read.
    MELTOVA_TRY_ASSIGN(params.linear_dedup_threshold, matches.get<std::size_t>("linear_dedup_threshold"));
    MELTOVA_TRY_ASSIGN(params.v_min_depth, matches.get<std::uint32_t>("v_min_depth"));
    MELTOVA_TRY_ASSIGN(params.max_coverage, matches.get<std::uint32_t>("max_coverage"));
    // The nested groups are read last, each through its own `from_matches`, and any failure among
    // them becomes this function's failure.
    MELTOVA_TRY_ASSIGN(params.quality, QualityFilterParams::from_matches(matches));
    MELTOVA_TRY_ASSIGN(params.read_masking, ReadMaskParams::from_matches(matches));
    MELTOVA_TRY_ASSIGN(params.read_flags, ReadFlags::from_matches(matches));
    return params;
}

std::string VariantCallingParams::debug_string() const {
    // fmt treats doubled braces as literal braces, so the text begins "VariantCallingParams {" and
    // ends "}".
    return fmt::format(
        "VariantCallingParams {{ unpaired: {}, error_model: {}, keep_overlapping_reads: {}, linear_dedup_threshold: "
        "{}, v_min_depth: {}, max_coverage: {}, quality: {}, read_masking: {}, read_flags: {} }}",
        unpaired, error_model.debug_string(), keep_overlapping_reads, linear_dedup_threshold, v_min_depth, max_coverage,
        quality.debug_string(), read_masking.debug_string(), read_flags.debug_string());
}

}  // namespace meltova::variant_calling
