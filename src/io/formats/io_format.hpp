#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "bed/bed_format.hpp"
#include "cli/arg.hpp"
#include "io/formats/vcf_format.hpp"
#include "utils/result.hpp"

// The input and output formats of a conversion, named by option values or guessed from file names.
namespace meltova::formats {

inline constexpr std::string_view kFormatSuggestion =
    "You can specify the format explicitly with `--input-format` or `--output-format`";

// An input: always a VCF-family file or a record stream.
//
// Thread safety: a value type.
struct InputFormat {
    VcfLikeFormat vcf_like;

    // From the file name of `path` ("-" included); never a BED format. Errors: "No file name found in path
    // `{path}`"; "Could not determine format from file extension `{name}`" with a suggestion.
    static Result<InputFormat> guess_format(std::string_view path);
    // The accepted option values with their help, in order: vcf, bcf, vcf-compressed, mpk.lz4.
    static std::vector<cli::PossibleValue> possible_values();
    static std::optional<InputFormat> from_cli_name(std::string_view text) noexcept;
    // "VcfLike(Vcf(VcfCompressed))".
    std::string debug_string() const;

    friend bool operator==(const InputFormat&, const InputFormat&) = default;
};

// An output: a VCF-family file or record stream, or a BED file.
//
// Thread safety: a value type.
struct OutputFormat {
    std::variant<VcfLikeFormat, bed::BedFormat> value;

    // From the file name of `path`: the suffixes of `InputFormat`, then ".bed.gz" and ".bed". Errors as there.
    static Result<OutputFormat> guess_format(std::string_view path);
    // vcf, bcf, vcf-compressed, mpk.lz4, bed, bed-gz.
    static std::vector<cli::PossibleValue> possible_values();
    static std::optional<OutputFormat> from_cli_name(std::string_view text) noexcept;
    // "VcfLike(Vcf(Bcf))", "Bed(BedGz)".
    std::string debug_string() const;

    friend bool operator==(const OutputFormat&, const OutputFormat&) = default;
};

}  // namespace meltova::formats
