#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <htslib/vcf.h>

#include "utils/hts_handles.hpp"

namespace meltova::vcf {

// One record under construction for one header, encoded field by field with htslib's BCF encoders into the layout
// that htslib writes as BCF and formats as VCF text; `install` hands it to an htslib record. The columns keep
// htslib's record semantics: QUAL 0 until set, "." for no ID, FILTER ids added as `bcf_add_filter` does, an INFO or
// FORMAT field set again replaces its values in place and an empty list removes it, GT always first.
//
// Header identifiers are looked up once per key pointer and kept, and the buffers only grow, so that a writer
// reusing one line allocates nothing per record or field once they have grown.
//
// Ownership: borrows the header, which must be complete (synced) before the line is made and outlive it.
// Thread safety: owned by one thread.
class BcfLine {
  public:
    explicit BcfLine(const bcf_hdr_t* header);

    const bcf_hdr_t* header() const noexcept { return header_; }

    // Empties every column (the first contig, position 0, QUAL 0); the buffers keep their room.
    void clear() noexcept;

    // CHROM by name: false when the header has no such contig.
    bool set_contig(std::string_view name);
    void set_pos(hts_pos_t pos) noexcept { pos_ = pos; }
    void set_qual(float qual) noexcept { qual_ = qual; }

    // ID entries joined by ";"; none shows ".". A text holding a NUL byte is refused (false).
    void clear_ids() noexcept;
    bool add_id(std::string_view id);

    // REF then ALT alleles; a text holding a NUL byte or "," is refused (false).
    void clear_alleles() noexcept;
    bool add_allele(std::string_view allele);

    // FILTER: the header's number of a FILTER identifier, or -1. Adding PASS replaces the others, adding another
    // identifier replaces PASS, a repeat is ignored.
    int filter_id(std::string_view name) const;
    void clear_filters() noexcept { filters_.clear(); }
    void add_filter(int id);

    // INFO values under `key` (NUL-terminated): 0, or -1 when the header defines no such INFO field.
    int set_info(const char* key, std::span<const std::int32_t> values);
    int set_info(const char* key, std::span<const float> values);
    int set_info_flag(const char* key, bool set);
    int set_info_string(const char* key, std::string_view text);  // a NUL byte ends the text

    // FORMAT values of the one sample under `key`: 0, or -1 when the header defines no such FORMAT field.
    int set_format(const char* key, std::span<const std::int32_t> values);
    int set_format(const char* key, std::span<const float> values);

    // Replaces the content of `record` with this line, as if read from a BCF file: its header's sample count and
    // packed data, unpacked on demand.
    void install(bcf1_t* record) const;

  private:
    // One INFO or FORMAT field: its encoded bytes (key, type and values) within `bytes`; `length` 0 when removed.
    struct Field {
        int key = -1;
        std::uint32_t offset = 0;
        std::uint32_t length = 0;
    };
    struct Fields {
        std::vector<Field> list;
        hts::KString bytes;
    };

    int key_id(const char* key, int kind);
    // Writes the value of the INFO or FORMAT `key` with `encode(kstring_t*)`, replacing an earlier one, or removes it
    // when `present` is false; -1 when the header does not define `key` as `kind`.
    template <class Encode>
    int set_field(const char* key, int kind, bool present, Encode encode);

    const bcf_hdr_t* header_;
    std::unordered_map<const char*, int> info_ids_;
    std::unordered_map<const char*, int> format_ids_;
    std::vector<char> contig_name_;  // the last contig looked up, NUL-terminated, and its id
    int contig_id_ = -1;
    int rid_ = 0;  // as a fresh htslib record: the first contig until set
    hts_pos_t pos_ = 0;
    float qual_ = 0.0F;
    hts::KString ids_;
    hts::KString alleles_;  // each allele BCF-encoded
    std::uint32_t allele_count_ = 0;
    hts_pos_t ref_length_ = 0;
    std::vector<std::int32_t> filters_;
    Fields info_;
    Fields format_;
};

}  // namespace meltova::vcf
