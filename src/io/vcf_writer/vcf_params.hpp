#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cli/command.hpp"
#include "cli/matches.hpp"
#include "io/formats/vcf_format.hpp"
#include "io/mpk/message_pack_writer.hpp"
#include "io/vcf_writer/writer.hpp"
#include "main/defaults/option_defaults.hpp"
#include "meltova-vcf/vcf_builder.hpp"
#include "sequence/chunk_region.hpp"
#include "sequence/contig.hpp"
#include "sequence/short_string.hpp"
#include "utils/result.hpp"
#include "vcf/field_config.hpp"

namespace meltova::vcf_writer {

// The VCF-like output options of `call`, and the opening of that output with the format its file name asks for.
//
//   out.vcf  plain VCF    out.vcf.gz  BGZF VCF    out.bcf  BCF    out.mpk.lz4 / outmpk.lz4  record stream
//   "-" and any other name: plain VCF (the other names after a warning)
//
// Thread safety: a value type, built once and shared read-only.
struct VcfParams {
    std::optional<std::string> vcf;                            // output path, "-" for standard output; none: no output
    std::uint64_t vcf_threads = 1;                             // threads of the VCF/BCF output, at least 1
    std::vector<vcf_record::InfoFieldId> vcf_info_fields;      // INFO fields added to the default set, as given
    std::vector<vcf_record::FormatFieldId> vcf_format_fields;  // FORMAT fields added to the default set, as given
    bool vcf_all_fields = defaults::kVcfAllFields;             // every field

    // The format of `vcf` from its file name; plain VCF without a path, for "-", and (after a warning) for a name
    // without a known suffix.
    formats::VcfLikeFormat guess_format() const;
    // Checks, before the work, that `vcf` and the index written beside it fit the file system's limits (see
    // `meltova::check_output_limits`). Errors are wrapped in "Failed to create VCF writer".
    Status check_output_limits() const;
    // All fields with `vcf_all_fields`; else the default set with the listed fields added.
    vcf_record::FieldConfig field_config() const;

    // One contig per distinct contig name of the segments, with the reference length the segments carry, in byte
    // order of the names ("chr10" before "chr2").
    static std::vector<sequence::Contig> contigs_of(std::span<const sequence::ChunkRegion> segments);

    // No file without `vcf`; else the VCF or BCF file at `path` (`vcf` when none is given) with the metadata lines
    // ("##" added), the contigs and the samples in its header, compressing with `vcf_threads`, with the default
    // field configuration. Errors are wrapped in "Failed to build VCF writer".
    Result<std::optional<vcf::VcfFile<vcf_record::Record>>> vcf_writer(std::span<const sequence::Contig> contigs,
                                                                       std::span<const sequence::ShortString> samples,
                                                                       std::span<const std::string> metadata,
                                                                       vcf::VcfBuilder::Format format, bool compression,
                                                                       const std::string* path = nullptr) const;
    // No writer without `vcf`; else the record stream at `path` with its header entries written. Errors: "Failed to
    // create MessagePack writer for {vcf}" over the cause, or the header entry's failure.
    Result<std::optional<record_stream::MessagePackWriter>> create_mpk_writer(
        std::vector<sequence::Contig> contigs, std::vector<sequence::ShortString> samples,
        std::span<const std::string> metadata, const std::string& path) const;
    // No writer without `vcf`; else the output of the format `guess_format` gives, for the one sample "sample",
    // the contigs of the segments and the metadata lines (header lines without "##"). Errors are wrapped in
    // "Failed to create VCF writer" or "Failed to create MessagePack writer". The output is staged (`Writer`).
    Result<std::optional<Writer>> writer(std::span<const sequence::ChunkRegion> segments,
                                         std::span<const std::string> metadata) const;

    // Adds `-o`/`--vcf`, `--vcf-info-fields`, `--vcf-format-fields` and `--vcf-all-fields` under "Output Options"
    // and `--vcf-threads` under "Processing Options".
    static void attach(cli::Command& command);
    static Result<VcfParams> from_matches(const cli::Matches& matches);
    // "VcfParams { vcf: Some(\"out.vcf\"), vcf_threads: 1, vcf_info_fields: [InfoFieldId(AD)], vcf_format_fields:
    // [], vcf_all_fields: false }".
    std::string debug_string() const;

    friend bool operator==(const VcfParams&, const VcfParams&) = default;
};

}  // namespace meltova::vcf_writer
