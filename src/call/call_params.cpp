/*
 * Gathers the options of the call subcommand. `attach` registers every option group and the
 * threads option on the command. `from_matches` reads the groups back in the same order, stops at
 * the first group that fails, and then refuses aliased outputs. `outputs` lists the VCF and BED
 * paths with the index family each one gets, and `debug_string` prints every group.
 */
#include "call/call_params.hpp"

#include <filesystem>

#include "cli/shared_options.hpp"
#include "io/formats/file_name.hpp"
#include "main/defaults/option_defaults.hpp"
#include "utils/same_file.hpp"

namespace meltova::call {

namespace {

// The VCF output and the calls BED may not be one file, nor one the other's index. The same path given twice is
// left to the choice of outputs.
Status refuse_aliased_call_outputs(const CallParams& params) {
    const std::optional<std::string>& vcf = params.vcf.vcf;
    const std::optional<std::string>& bed = params.bed.bed;
    // The check is skipped when either output is absent or when both paths compare equal. Path
    // equality is lexical: "./a.vcf" and "a.vcf" differ, so that pair goes on to
    // `refuse_aliased_outputs`. A calls BED named like the VCF's index is caught there too.
    if (!vcf || !bed || std::filesystem::path(*vcf) == std::filesystem::path(*bed)) return success();
    return refuse_aliased_outputs(params.outputs());
}

}  // namespace

std::vector<NamedOutput> CallParams::outputs() const {
    std::vector<NamedOutput> named;
    if (vcf.vcf) {
        // The VCF format comes from the file name. A name that is not recognized, or a path with
        // no file name, gives `IndexFamily::None`.
        const std::optional<std::string_view> name = formats::file_name(*vcf.vcf);
        const std::optional<formats::VcfLikeFormat> format =
            name ? formats::VcfLikeFormat::from_file_name(*name) : std::nullopt;
        named.push_back({"-o/--vcf", {*vcf.vcf, format ? format->index_family() : IndexFamily::None}});
    }
    // The BED index family comes from the parsed format, not from the path.
    if (bed.bed) named.push_back({"--bed", {*bed.bed, bed::index_family(bed.format())}});
    return named;
}

void CallParams::attach(cli::Command& command) {
    sequence::ReaderParams::attach(command);
    sequence::SegmentationParams::attach(command);
    require_tags::RequireTagsParams::attach(command);
    variant_calling::VariantCallingParams::attach(command);
    denovo_cpg::DenovoParams::attach(command);
    methylation::MethylationCallingParams::attach(command);
    ml::MachineLearningParams::attach(command);
    record_filters::RecordFilters::attach(command);
    vcf_writer::VcfParams::attach(command);
    bed::BedParams::attach(command);
    // The value can also come from the MELTOVA_THREADS environment variable. The id
    // "total_threads" must match the key read in `from_matches`.
    command.arg(cli::threads_option({.id = "total_threads",
                                     .help = sequence::kThreadsHelp,
                                     .long_help = sequence::kThreadsLongHelp,
                                     .env = "MELTOVA_THREADS",
                                     .default_text = &defaults::threads}));
}

Result<CallParams> CallParams::from_matches(const cli::Matches& matches) {
    CallParams params;
    MELTOVA_TRY_ASSIGN(params.segments, sequence::ReaderParams::from_matches(matches));
    MELTOVA_TRY_ASSIGN(params.segmentation, sequence::SegmentationParams::from_matches(matches));
    MELTOVA_TRY_ASSIGN(params.require_tags, require_tags::RequireTagsParams::from_matches(matches));
    MELTOVA_TRY_ASSIGN(params.variant_calling, variant_calling::VariantCallingParams::from_matches(matches));
    MELTOVA_TRY_ASSIGN(params.denovo_cpg, denovo_cpg::DenovoParams::from_matches(matches));
    MELTOVA_TRY_ASSIGN(params.methylation, methylation::MethylationCallingParams::from_matches(matches));
    MELTOVA_TRY_ASSIGN(params.ml, ml::MachineLearningParams::from_matches(matches));
    MELTOVA_TRY_ASSIGN(params.record_filters, record_filters::RecordFilters::from_matches(matches));
    MELTOVA_TRY_ASSIGN(params.vcf, vcf_writer::VcfParams::from_matches(matches));
    MELTOVA_TRY_ASSIGN(params.bed, bed::BedParams::from_matches(matches));
    MELTOVA_TRY_ASSIGN(params.total_threads, matches.get<std::size_t>("total_threads"));
    // This runs last because it needs both the VCF and the BED paths already parsed.
    MELTOVA_TRY(refuse_aliased_call_outputs(params));
    return params;
}

std::string CallParams::debug_string() const {
    // The doubled braces print literal braces through fmt.
    return fmt::format(
        "CallParams {{ segments: {}, segmentation: {}, require_tags: {}, variant_calling: {}, denovo_cpg: {}, "
        "methylation: {}, ml: {}, record_filters: {}, vcf: {}, bed: {}, total_threads: {} }}",
        segments.debug_string(), segmentation.debug_string(), require_tags.debug_string(),
        variant_calling.debug_string(), denovo_cpg.debug_string(), methylation.debug_string(), ml.debug_string(),
        record_filters.debug_string(), vcf.debug_string(), bed.debug_string(), total_threads);
}

}  // namespace meltova::call
