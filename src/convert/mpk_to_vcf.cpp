/*
 * Converts a MessagePack record stream to VCF or BCF through a staged output. The stream's VCF
 * header is required, and it supplies the contigs, samples and metadata for the writer. Each
 * record entry becomes zero or more VCF records, and other entries are skipped. The writer writes
 * to the staged path while `final_path` names the destination. `commit` runs only after a
 * successful close, so any earlier return leaves the output uncommitted. Write and close errors
 * both pass through `report_size_limit` together with the staged output.
 */
#include <fmt/format.h>

#include "convert/conversions.hpp"
#include "convert/mpk_input.hpp"
#include "io/vcf_writer/vcf_params.hpp"
#include "utils/file_size_limit.hpp"
#include "utils/logging.hpp"
#include "utils/report_hook.hpp"
#include "utils/staged_output.hpp"
#include "vcf/vcf_record_set.hpp"

namespace meltova::convert {

namespace {

constexpr std::string_view kLogTarget = "meltova::convert";
constexpr std::uint64_t kVcfThreads = 4;

using VcfOutput = vcf::VcfFile<vcf_record::Record>;

Result<VcfOutput> create_output(const StagedOutput& output, const record_stream::MpkVcfHeader& header,
                                formats::VcfFormat format) {
    vcf_writer::VcfParams vcf_params;
    vcf_params.vcf = output.final_path();
    vcf_params.vcf_threads = kVcfThreads;
    // Only BCF selects the BCF builder format, and both VCF kinds build text. Compression is set
    // by the later argument: true for VcfCompressed and Bcf, false for plain Vcf.
    const auto kind = format == formats::VcfFormat::Bcf ? vcf::VcfBuilder::Format::Bcf : vcf::VcfBuilder::Format::Vcf;
    MELTOVA_TRY_ASSIGN(std::optional<VcfOutput> file,
                       vcf_params.vcf_writer(header.contigs, header.samples, header.metadata, kind,
                                             format != formats::VcfFormat::Vcf, &output.path()));
    file->set_config(vcf_params.field_config());
    return std::move(*file);
}

Status write_record(VcfOutput& output, const metrics::PileupMetrics& record, const ConvertParams& params) {
    auto set = vcf_record::to_vcf_records(record, params.ml_threshold.value(), params.error_model,
                                          &vcf_record::estimate_genotype);
    if (!set.ok()) {
        // One metrics record can yield several VCF records. A failure to convert carries the bug
        // report note, which sets it apart from input errors.
        return std::move(set).error().context("Failed to convert record to VCF format").note(bug_report_note());
    }
    // Only the records that pass `vcf_filter` are written, in the order `to_vec` returns them.
    for (const vcf_record::Record* vcf_record : set->to_vec(params.vcf_filter)) {
        MELTOVA_TRY(output.add(*vcf_record).with_context([] { return "Failed to write record"; }));
    }
    return success();
}

Status convert_entries(const ConvertParams& params, formats::VcfFormat output_format) {
    MELTOVA_TRY_ASSIGN(
        record_stream::MpkStream stream,
        open_record_stream(params.input, fmt::format("Failed to read MessagePack from `{}`", params.input)));
    MELTOVA_DEBUG("opened mpk file",
                  log::kv("header", record_stream::debug_string(record_stream::MpkHeader{stream.version})));
    // Without a VCF header there is nothing to build the writer from, so the conversion stops
    // before any output is staged.
    if (!stream.vcf_header) {
        return Report("MessagePack file does not contain a VCF header")
            .context(fmt::format("Failed to read MessagePack from `{}`", params.input));
    }
    const auto writer_failure = [&] {
        return fmt::format("Failed to create VCF writer for output file `{}`", params.output);
    };
    MELTOVA_TRY_ASSIGN(
        StagedOutput staged,
        StagedOutput::create(params.output, formats::index_family(output_format)).with_context(writer_failure));
    auto output = create_output(staged, *stream.vcf_header, output_format).with_context(writer_failure);
    if (!output.ok()) return std::move(output).error();
    bool joined = false;  // a later stream's header was met: the input is streams joined with `cat`
    for (;;) {
        MELTOVA_TRY_ASSIGN(const std::optional<record_stream::MpkEntry> entry, stream.entries.next().with_context([&] {
            return fmt::format("Failed to read MessagePack from `{}`", params.input);
        }));
        if (!entry) break;
        if (const metrics::PileupMetrics* record = entry->record()) {
            Status written = report_size_limit(staged, write_record(*output, *record, params));
            // The suggestion is added only when a later stream's header was met before this
            // record; a failure inside the first stream gets no suggestion.
            if (!written.ok() && joined) {
                written.error().suggestion(
                    "The input joins record streams, and the VCF header is the first one's: convert each stream on its "
                    "own and join the VCF files with `bcftools concat`");
            }
            MELTOVA_TRY(std::move(written));
        } else {
            // Once `joined` is set it stays true. Skipped entries that are not headers leave it
            // unchanged.
            joined = joined || entry->vcf_header() != nullptr;
            skip_entry(*entry);
        }
    }
    // Closing can fail just as a write can, so it gets the same size-limit report, and commit
    // follows only if it succeeds.
    MELTOVA_TRY(report_size_limit(staged, output->close()));
    return staged.commit();
}

}  // namespace

Status mpk_to_vcf(const ConvertParams& params, formats::VcfFormat output_format) {
    return convert_entries(params, output_format).context("Failed to convert MessagePack to VCF");
}

}  // namespace meltova::convert
