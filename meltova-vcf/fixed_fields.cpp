#include "meltova-vcf/fixed_fields.hpp"

#include <string_view>

#include <fmt/format.h>

namespace meltova::vcf {

namespace {

// A NUL-terminated copy of a text for htslib; a text holding a NUL byte cannot be handed over.
Result<std::string> c_text(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) return Report("The text contains a NUL byte");
    return std::string(text);
}

}  // namespace

Status VcfFixedFields::write(RecordView record) const {
    const std::string chrom_text(chrom.view());
    const int rid =
        chrom_text.find('\0') == std::string::npos ? bcf_hdr_name2id(record.header, chrom_text.c_str()) : -1;
    if (rid < 0) {
        return Report(fmt::format("Failed to find chromosome {}", chrom.view()))
            .note("Program error: All chromosomes need to be registered in header `##contig`");
    }
    record.record->rid = rid;
    record.record->pos = static_cast<hts_pos_t>(pos);

    if (bcf_update_id(record.header, record.record, nullptr) < 0) return Report("Failed to reset id column");
    for (const sequence::ShortString& id : ids) {
        auto text = c_text(id.view());
        if (!text.ok()) return std::move(text).error().context("Failed to push ID");
        if (bcf_add_id(record.header, record.record, text->c_str()) < 0) {
            return Report(fmt::format("htslib refused the ID {}", id.view())).context("Failed to push ID");
        }
    }

    std::string alleles(ref.view());
    for (const sequence::ShortString& alt : alts) {
        // "." stands for no alternative allele: the record then has REF alone.
        if (alt.view() == ".") continue;
        alleles += ',';
        alleles += alt.view();
    }
    if (alleles.find('\0') != std::string::npos ||
        bcf_update_alleles_str(record.header, record.record, alleles.c_str()) < 0) {
        return Report(fmt::format("htslib refused the alleles {}", alleles)).context("Failed to set alleles");
    }

    if (qual) record.record->qual = static_cast<float>(*qual);
    return success();
}

}  // namespace meltova::vcf
