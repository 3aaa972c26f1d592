#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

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
#include "utils/same_file.hpp"

namespace meltova::call {

// The options of `call`: one field per option group, in the order their options appear in the help, then the
// thread count.
//
// Thread safety: a value type, built once and shared read-only.
struct CallParams {
    sequence::ReaderParams segments;
    sequence::SegmentationParams segmentation;
    require_tags::RequireTagsParams require_tags;
    variant_calling::VariantCallingParams variant_calling;
    denovo_cpg::DenovoParams denovo_cpg;
    methylation::MethylationCallingParams methylation;
    ml::MachineLearningParams ml;
    record_filters::RecordFilters record_filters;
    vcf_writer::VcfParams vcf;
    bed::BedParams bed;
    std::size_t total_threads = 1;

    // Adds the options of `call` to its command, group by group in field order, then `-@`/`--threads`.
    static void attach(cli::Command& command);
    // Rebuilds the record from the parse result of `call`.
    static Result<CallParams> from_matches(const cli::Matches& matches);

    // Settles the outputs: VCF on standard output when none is given (the calls BED with `--cpgs-only`); a VCF
    // path ending in ".bed" or ".bed.gz" moves to the calls BED (with a warning); a calls BED without VCF output
    // turns `cpgs_only` on. Fails when both outputs name the same file.
    Status figure_out_outputs();

    // The outputs as the command line names them, each with the indexes its commit removes beside it.
    std::vector<NamedOutput> outputs() const;

    // "CallParams { segments: ReaderParams { ... }, ..., total_threads: 8 }".
    std::string debug_string() const;
};

}  // namespace meltova::call

template <>
struct fmt::formatter<meltova::call::CallParams> : fmt::formatter<std::string_view> {
    auto format(const meltova::call::CallParams& params, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(params.debug_string(), ctx);
    }
};
