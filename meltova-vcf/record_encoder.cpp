/*
 * Builds an encoder from a private header copy and one reusable htslib record, then serialises
 * each filled line into the caller's string. append installs the BcfLine into the record, then
 * either has htslib format a text line or assembles the BCF bytes: a 32-byte little-endian head,
 * then the shared and sample blocks.
 */
#include "meltova-vcf/record_encoder.hpp"

#include <array>

#include <htslib/hts_endian.h>

namespace meltova::vcf {

Result<RecordEncoder> RecordEncoder::make(const bcf_hdr_t* header, Form form) {
    // The duplicate means the caller's header need not outlive the encoder.
    hts::BcfHdrPtr copy(bcf_hdr_dup(header));
    if (!copy) return Report("Could not copy the VCF header");
    hts::Bcf1Ptr record(bcf_init());
    if (!record) return Report("Could not allocate a VCF record");
    return RecordEncoder(std::move(copy), std::move(record), form);
}

Status RecordEncoder::append(std::string& out) {
    bcf1_t* record = record_.get();
    line_.install(record);
    if (form_ == Form::VcfText) {
        // Resetting the length reuses the buffer without keeping the previous line's text.
        text_.text.l = 0;
        if (vcf_format(header_.get(), record, &text_.text) != 0) return Report("htslib could not format the record");
        out.append(text_.text.s, text_.text.l);
        return success();
    }
    // The head `bcf_write` puts before the shared and the sample data.
    std::array<std::uint8_t, 32> head{};
    // The first word counts the shared block plus the 24 head bytes after the two length words,
    // e.g. 100 shared bytes give 124.
    u32_to_le(static_cast<std::uint32_t>(record->shared.l + 24), head.data());
    u32_to_le(static_cast<std::uint32_t>(record->indiv.l), head.data() + 4);
    i32_to_le(record->rid, head.data() + 8);
    u32_to_le(static_cast<std::uint32_t>(record->pos), head.data() + 12);
    u32_to_le(static_cast<std::uint32_t>(record->rlen), head.data() + 16);
    float_to_le(record->qual, head.data() + 20);
    u16_to_le(static_cast<std::uint16_t>(record->n_info), head.data() + 24);
    u16_to_le(static_cast<std::uint16_t>(record->n_allele), head.data() + 26);
    // The last word packs n_fmt into the top 8 bits and n_sample into the low 24, e.g. 2 formats
    // and 3 samples give 0x02000003.
    u32_to_le(static_cast<std::uint32_t>(record->n_fmt) << 24 | (record->n_sample & 0xffffffU), head.data() + 28);
    out.append(reinterpret_cast<const char*>(head.data()), head.size());
    out.append(record->shared.s, record->shared.l);
    out.append(record->indiv.s, record->indiv.l);
    return success();
}

}  // namespace meltova::vcf
