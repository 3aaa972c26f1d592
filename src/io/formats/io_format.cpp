/*
 * Chooses input and output formats, either from a path's file name suffix or from an exact
 * command-line value, and lists the values the command line accepts with their help text. Guessing
 * first extracts a valid UTF-8 file name, then tries the VCF-like suffixes and, for outputs only,
 * the BED ones; a name matching none gets an error that suggests naming the format explicitly.
 * Inputs accept only VCF-like formats, while outputs also accept BED formats.
 */
#include "io/formats/io_format.hpp"

#include <fmt/format.h>

#include "io/formats/file_name.hpp"
#include "utils/utf8.hpp"

namespace meltova::formats {

namespace {

// The file name of a path that can name a format, or the failure for a path without one.
Result<std::string_view> format_name(std::string_view path) {
    const auto name = file_name(path);
    // A name that is missing or not valid UTF-8 fails in the same way.
    if (!name || !is_valid_utf8(*name)) return Report(fmt::format("No file name found in path `{}`", path));
    return *name;
}

Report unknown_extension(std::string_view name) {
    return Report(fmt::format("Could not determine format from file extension `{}`", name))
        .suggestion(std::string(kFormatSuggestion));
}

std::vector<cli::PossibleValue> vcf_like_values() {
    std::vector<cli::PossibleValue> values;
    for (const VcfLikeFormat format : kVcfLikeCliOrder) {
        const auto vcf = format.vcf_format();
        values.push_back({std::string(format.cli_name()),
                          vcf ? std::string(kVcfFormats[static_cast<std::size_t>(*vcf)].help) : std::string()});
    }
    return values;
}

}  // namespace

Result<InputFormat> InputFormat::guess_format(std::string_view path) {
    MELTOVA_TRY_ASSIGN(const std::string_view name, format_name(path));
    // The shortest suffixes checked have four bytes, so a shorter name such as "-" falls straight
    // to the error.
    if (name.size() >= 4) {
        if (const auto format = VcfLikeFormat::from_file_name(name)) return InputFormat{*format};
    }
    return unknown_extension(name);
}

std::vector<cli::PossibleValue> InputFormat::possible_values() { return vcf_like_values(); }

std::optional<InputFormat> InputFormat::from_cli_name(std::string_view text) noexcept {
    if (const auto format = VcfLikeFormat::from_cli_name(text)) return InputFormat{*format};
    return std::nullopt;
}

std::string InputFormat::debug_string() const { return fmt::format("VcfLike({})", vcf_like.debug_string()); }

Result<OutputFormat> OutputFormat::guess_format(std::string_view path) {
    MELTOVA_TRY_ASSIGN(const std::string_view name, format_name(path));
    if (name.size() >= 4) {
        // VCF-like suffixes are tried first, so BED is reached only for names none of them match.
        if (const auto format = VcfLikeFormat::from_file_name(name)) return OutputFormat{*format};
        if (name.ends_with(".bed.gz")) return OutputFormat{bed::BedFormat::BedGz};
        if (name.ends_with(".bed")) return OutputFormat{bed::BedFormat::Bed};
    }
    return unknown_extension(name);
}

std::vector<cli::PossibleValue> OutputFormat::possible_values() {
    std::vector<cli::PossibleValue> values = vcf_like_values();
    // The outer loop fixes the order as bed then bed-gz, whatever the order of `kBedFormats`.
    for (const bed::BedFormat format : {bed::BedFormat::Bed, bed::BedFormat::BedGz}) {
        for (const bed::BedFormatInfo& info : bed::kBedFormats) {
            if (info.format == format) values.push_back({std::string(info.cli_name), std::string(info.help)});
        }
    }
    return values;
}

std::optional<OutputFormat> OutputFormat::from_cli_name(std::string_view text) noexcept {
    if (const auto format = VcfLikeFormat::from_cli_name(text)) return OutputFormat{*format};
    if (const auto format = bed::parse_cli_name(text)) return OutputFormat{*format};
    return std::nullopt;
}

std::string OutputFormat::debug_string() const {
    if (const auto* vcf_like = std::get_if<VcfLikeFormat>(&value)) {
        return fmt::format("VcfLike({})", vcf_like->debug_string());
    }
    // Any value that is not VCF-like is a BED format.
    return fmt::format("Bed({})", bed::name(std::get<bed::BedFormat>(value)));
}

}  // namespace meltova::formats
