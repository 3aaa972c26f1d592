/*
 * Runs the convert subcommand. It settles the input and output formats, either from the options or
 * guessed from the file extensions. It then refuses an output that would overwrite the input and
 * checks that the output and its indexes fit the file system's limits. Finally it dispatches to
 * exactly one conversion. A BED output goes to the record-stream or the VCF BED conversion, and a
 * VCF-like output equal to the input format goes to the byte copy. Each step returns early on
 * error, with its own context added.
 */
#include "convert/convert.hpp"

#include <variant>

#include <fmt/format.h>

#include "bed/writer/bed_output.hpp"
#include "convert/conversions.hpp"
#include "utils/same_file.hpp"
#include "utils/staged_output.hpp"

namespace meltova::convert {

namespace {

struct Formats {
    formats::InputFormat input;
    formats::OutputFormat output;
};

Result<formats::InputFormat> input_format(const ConvertParams& params) {
    if (params.input_format) return *params.input_format;
    // A standard stream has no file extension to guess from, so an explicit format is required.
    if (params.input == "-") {
        return Report("Input is stdin but no input format was specified")
            .note("Please specify the input format with `--input-format`");
    }
    auto guessed = formats::InputFormat::guess_format(params.input);
    if (!guessed.ok()) return std::move(guessed).error().context("Failed to guess input format from file extension");
    return guessed;
}

Result<formats::OutputFormat> output_format(const ConvertParams& params) {
    if (params.output_format) return *params.output_format;
    if (params.output == "-") {
        return Report("Output is stdout but no output format was specified")
            .note("Please specify the output format with `--output-format`");
    }
    auto guessed = formats::OutputFormat::guess_format(params.output);
    if (!guessed.ok()) return std::move(guessed).error().context("Failed to guess output format from file extension");
    return guessed;
}

// The indexes that the output's commit removes beside it.
IndexFamily output_indexes(const formats::OutputFormat& output) {
    if (const auto* bed = std::get_if<bed::BedFormat>(&output.value)) return bed::index_family(*bed);
    return std::get<formats::VcfLikeFormat>(output.value).index_family();
}

// The output and the index written beside it within the file system's limits: only a BED output gets an index.
// Errors as those of the conversion's writer.
Status check_output_limits(const ConvertParams& params, const Formats& formats) {
    const bool from_stream = formats.input.vcf_like.is_message_pack();
    if (const auto* bed = std::get_if<bed::BedFormat>(&formats.output.value)) {
        return bed::BedOutput::check_limits(params.output, *bed)
            .with_context([&] { return fmt::format("Failed to create BED writer for output file `{}`", params.output); })
            .with_context([&] { return from_stream ? "Failed to convert MessagePack to BED" : "Failed to convert VCF to BED"; });
    }
    Status fits = meltova::check_output_limits(params.output, output_indexes(formats.output));
    if (fits.ok()) return success();
    // A same-format output is a plain copy, so its error names only the output, as copy_bytes
    // words it. Otherwise the error is worded as the VCF writer's failure, with the MessagePack
    // conversion context added for a record-stream input.
    if (std::get<formats::VcfLikeFormat>(formats.output.value) == formats.input.vcf_like) {
        return std::move(fits).error().context(fmt::format("Failed to create output `{}`", params.output));
    }
    Report failure =
        std::move(fits).error().context(fmt::format("Failed to create VCF writer for output file `{}`", params.output));
    if (from_stream) failure.context("Failed to convert MessagePack to VCF");
    return failure;
}

Result<Formats> decide_formats(const ConvertParams& params) {
    MELTOVA_TRY_ASSIGN(formats::InputFormat input, input_format(params));
    MELTOVA_TRY_ASSIGN(formats::OutputFormat output, output_format(params));
    return Formats{input, output};
}

}  // namespace

Status convert(const ConvertParams& params) {
    auto decided = decide_formats(params);
    if (!decided.ok()) return std::move(decided).error().context("Failed to determine input and output formats");
    // Runs before the limit check and before any conversion opens a file, so a refused output
    // leaves nothing created.
    MELTOVA_TRY(refuse_output_over_input({{params.output, output_indexes(decided->output)}}, {params.input}));
    MELTOVA_TRY(check_output_limits(params, *decided));

    const formats::VcfLikeFormat input = decided->input.vcf_like;
    if (const auto* bed = std::get_if<bed::BedFormat>(&decided->output.value)) {
        return input.is_message_pack() ? mpk_to_bed(params, *bed) : vcf_to_bed(params, *bed);
    }
    const formats::VcfLikeFormat output = std::get<formats::VcfLikeFormat>(decided->output.value);
    // Equal formats, a record stream included, take the byte copy, so nothing is decoded and
    // re-encoded.
    if (input == output) return copy_bytes(params, input);
    if (input.is_message_pack()) return mpk_to_vcf(params, *output.vcf_format());
    return vcf_to_vcf(params, output);
}

}  // namespace meltova::convert
