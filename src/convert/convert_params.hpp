#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "bed/meltova1/bed_records_filter_params.hpp"
#include "call/record_filters/record_filters.hpp"
#include "call/variant_calling/error_model.hpp"
#include "cli/command.hpp"
#include "cli/matches.hpp"
#include "io/formats/io_format.hpp"
#include "main/defaults/option_defaults.hpp"
#include "meltova-types/probability.hpp"
#include "utils/result.hpp"

namespace meltova::convert {

// The options of `convert`. Paths are kept as typed; "-" is a standard stream.
//
// Thread safety: a value type, built once and read only.
struct ConvertParams {
    std::string input = "-";
    std::optional<formats::InputFormat> input_format;  // none: guessed from `input`
    std::string output = "-";
    std::optional<formats::OutputFormat> output_format;                                   // none: guessed from `output`
    variant_calling::ErrorModel error_model;                                              // record stream to VCF only
    record_filters::RecordFilters vcf_filter;                                             // record stream to VCF only
    bed::BedRecordsFilterParams bed_params;                                               // BED outputs only
    types::Probability ml_threshold = types::Probability::new_panicky(defaults::kBedMl);  // record stream to VCF only
    std::size_t total_threads = 1;                                                        // VCF to VCF only

    // Adds the options of `convert` in their help order.
    static void attach(cli::Command& command);
    // Rebuilds the record from the parse result of `convert`.
    static Result<ConvertParams> from_matches(const cli::Matches& matches);
    // "ConvertParams { input: \"-\", input_format: None, output: \"out.bcf\", ... }".
    std::string debug_string() const;
};

}  // namespace meltova::convert

template <>
struct fmt::formatter<meltova::convert::ConvertParams> : fmt::formatter<std::string_view> {
    auto format(const meltova::convert::ConvertParams& params, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(params.debug_string(), ctx);
    }
};
