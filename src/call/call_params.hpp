#pragma once

#include <string>
#include <string_view>

#include <fmt/format.h>

#include "bed/meltova1/bed_params.hpp"
#include "call/denovo_cpg/denovo_params.hpp"
#include "call/methylation_filters/threshold_params.hpp"
#include "call/ml/machine_learning_params.hpp"
#include "call/record_filters/record_filters.hpp"
#include "call/require_tags/require_tags_params.hpp"
#include "call/variant_calling/variant_calling_params.hpp"
#include "cli/command.hpp"
#include "cli/matches.hpp"
#include "io/vcf_writer/vcf_params.hpp"
#include "sequence/reader_params.hpp"
#include "sequence/segmentation_params.hpp"
#include "utils/result.hpp"

namespace meltova::call {

// The options of `call`: one field per option group, in the order their options appear in the help.
//
// Thread safety: a value type, built once and shared read-only.
struct CallParams {
    sequence::ReaderParams segments;
    sequence::SegmentationParams segmentation;
    require_tags::RequireTagsParams require_tags;
    variant_calling::VariantCallingParams variant_calling;
    denovo_cpg::DenovoParams denovo_cpg;
    methylation::MethylationCallingParams methylation;
    bed::BedParams bed;
    ml::MachineLearningParams ml;
    record_filters::RecordFilters record_filters;
    vcf_writer::VcfParams vcf;

    // Adds the options of `call` to its command, group by group in field order.
    static void attach(cli::Command& command) {
        sequence::ReaderParams::attach(command);
        sequence::SegmentationParams::attach(command);
        require_tags::RequireTagsParams::attach(command);
        variant_calling::VariantCallingParams::attach(command);
        denovo_cpg::DenovoParams::attach(command);
        methylation::MethylationCallingParams::attach(command);
        bed::BedParams::attach(command);
        ml::MachineLearningParams::attach(command);
        record_filters::RecordFilters::attach(command);
        vcf_writer::VcfParams::attach(command);
    }

    // Rebuilds the record from the parse result of `call`.
    static Result<CallParams> from_matches(const cli::Matches& matches) {
        CallParams params;
        MELTOVA_TRY_ASSIGN(params.segments, sequence::ReaderParams::from_matches(matches));
        MELTOVA_TRY_ASSIGN(params.segmentation, sequence::SegmentationParams::from_matches(matches));
        MELTOVA_TRY_ASSIGN(params.require_tags, require_tags::RequireTagsParams::from_matches(matches));
        MELTOVA_TRY_ASSIGN(params.variant_calling, variant_calling::VariantCallingParams::from_matches(matches));
        MELTOVA_TRY_ASSIGN(params.denovo_cpg, denovo_cpg::DenovoParams::from_matches(matches));
        MELTOVA_TRY_ASSIGN(params.methylation, methylation::MethylationCallingParams::from_matches(matches));
        MELTOVA_TRY_ASSIGN(params.bed, bed::BedParams::from_matches(matches));
        MELTOVA_TRY_ASSIGN(params.ml, ml::MachineLearningParams::from_matches(matches));
        MELTOVA_TRY_ASSIGN(params.record_filters, record_filters::RecordFilters::from_matches(matches));
        MELTOVA_TRY_ASSIGN(params.vcf, vcf_writer::VcfParams::from_matches(matches));
        return params;
    }

    // The record name, then each field with its value: "CallParams { segments: ReaderParams { ... }, ... }".
    std::string debug_string() const {
        return "CallParams { segments: " + segments.debug_string() + ", segmentation: " + segmentation.debug_string() +
               ", require_tags: " + require_tags.debug_string() +
               ", variant_calling: " + variant_calling.debug_string() + ", denovo_cpg: " + denovo_cpg.debug_string() +
               ", methylation: " + methylation.debug_string() + ", bed: " + bed.debug_string() +
               ", ml: " + ml.debug_string() + ", record_filters: " + record_filters.debug_string() +
               ", vcf: " + vcf.debug_string() + " }";
    }
};

}  // namespace meltova::call

template <>
struct fmt::formatter<meltova::call::CallParams> : fmt::formatter<std::string_view> {
    auto format(const meltova::call::CallParams& params, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(params.debug_string(), ctx);
    }
};
