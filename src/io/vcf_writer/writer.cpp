/*
 * Implements the writing side of `Writer`. Compressed parts go through a `bgzf::PartAppender`,
 * which is started on the first compressed part that has blocks; uncompressed parts go straight to
 * the file as encoded text. `finish` closes the file or stream, then writes the index: from the
 * appender when it indexed the parts, else by having htslib read the closed file. `close` commits
 * the staged output once `finish` succeeds.
 */
#include "io/vcf_writer/writer.hpp"

#include <optional>

#include <fmt/format.h>
#include <htslib/tbx.h>
#include <htslib/vcf.h>

#include "utils/file_size_limit.hpp"

namespace meltova::vcf_writer {

namespace {

constexpr std::string_view kIndexFailure = "Failed to create the VCF index";

}  // namespace

// A record stream has no VCF file, so it reports false; a file counts as compressed only when it
// has a BGZF handle.
bool Writer::compressed() noexcept {
    Vcf* file = vcf();
    return file != nullptr && file->bgzf() != nullptr;
}

// The appender starts at the file's current BGZF position. An index is attached only with an index
// suffix and when `staged_.staged()` holds: ".csi" gives a CSI index over the contig lengths, and
// any other suffix a tabix one with the VCF configuration.
Status Writer::start_parts() {
    MELTOVA_TRY_ASSIGN(bgzf::PartAppender parts, bgzf::PartAppender::start(vcf()->bgzf()).with_context([] {
        return "Failed to write record to VCF file";
    }));
    if (index_suffix_ && staged_.staged()) {
        auto index = *index_suffix_ == ".csi" ? bgzf::LineIndex::csi(contig_lengths_, parts.offset())
                                              : bgzf::LineIndex::tabix(tbx_conf_vcf, parts.offset());
        if (!index.ok()) return std::move(index).error().context(std::string(kIndexFailure));
        parts.index_with(std::move(index).value());
    }
    parts_.emplace(std::move(parts));
    return success();
}

Status Writer::write_part(bgzf::TextPart& part, std::string_view contig) {
    return report_size_limit(staged_, append_part(part, contig));
}

Status Writer::append_part(bgzf::TextPart& part, std::string_view contig) {
    Vcf* file = vcf();
    // An uncompressed part bypasses the appender and the index; its text is added to the file as
    // it is.
    if (!part.compressed()) return file->add_encoded(part.plain_text());
    MELTOVA_TRY(part.finish().with_context([] { return "Failed to write record to VCF file"; }));
    // A compressed part that produced no blocks writes nothing and does not start the appender.
    if (part.blocks().empty()) return success();
    if (!parts_) MELTOVA_TRY(start_parts());
    // htslib returns a negative id for a contig name the header lacks, which is reported instead
    // of appended.
    const int rid = bcf_hdr_name2id(file->header(), std::string(contig).c_str());
    if (rid < 0) return Report(fmt::format("Contig `{}` is not in the VCF header", contig));
    return parts_->append(part, rid, contig).with_context([] { return "Failed to write record to VCF file"; });
}

Result<StagedOutput> Writer::finish() {
    Vcf* file = vcf();
    // The file is closed, or the stream finished, before any index is built, so that htslib can
    // index the complete file.
    MELTOVA_TRY(report_size_limit(staged_, file != nullptr ? file->close() : mpk()->finish()));
    if (index_suffix_) {
        MELTOVA_TRY_ASSIGN(const std::optional<std::string> index_path, staged_.companion(*index_suffix_));
        // An index built while parts were appended is saved as it is; otherwise htslib reads the
        // closed file to build one.
        if (index_path && parts_ && parts_->indexed()) {
            MELTOVA_TRY(parts_->save_index(*index_path).context(std::string(kIndexFailure)));
        } else if (index_path) {
            // A min_shift of 0 makes a .tbi index, 14 a .csi one.
            const int min_shift = *index_suffix_ == ".csi" ? 14 : 0;
            if (bcf_index_build3(staged_.path().c_str(), index_path->c_str(), min_shift, 0) != 0) {
                return Report(fmt::format("htslib could not index `{}`", staged_.final_path()))
                    .context(std::string(kIndexFailure));
            }
        }
    }
    // The staged output moves to the caller, who commits it.
    return std::move(staged_);
}

Status Writer::close() {
    MELTOVA_TRY_ASSIGN(StagedOutput finished, finish());
    return finished.commit();
}

}  // namespace meltova::vcf_writer
