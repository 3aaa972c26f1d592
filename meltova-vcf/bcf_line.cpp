/*
 * Builds one VCF record column by column in its own buffers and copies it into an htslib record in
 * `install`. IDs are kept as a ';'-joined text, alleles are BCF-encoded as they are added, and
 * FILTER ids sit in a vector. Each INFO or FORMAT field is a run of encoded bytes in one buffer
 * per kind, found by offset and length. Contig and key ids are read from the header and cached,
 * and `clear` keeps those caches and the buffers between records.
 */
#include "meltova-vcf/bcf_line.hpp"

#include <algorithm>
#include <cstring>

namespace meltova::vcf {

namespace {

bool has_nul(std::string_view text) noexcept { return text.find('\0') != std::string_view::npos; }

// GT goes first among the FORMAT fields.
bool is_genotype(const char* key) noexcept { return std::strcmp(key, "GT") == 0; }

void append(kstring_t& to, const kstring_t& from) {
    if (from.l > 0) kputsn(from.s, from.l, &to);
}

}  // namespace

BcfLine::BcfLine(const bcf_hdr_t* header) : header_(header) {}

// Byte lengths go back to 0, so offsets in the next record start again from the buffer's
// beginning.
void BcfLine::clear() noexcept {
    rid_ = 0;
    pos_ = 0;
    qual_ = 0.0F;
    clear_ids();
    clear_alleles();
    filters_.clear();
    for (Fields* fields : {&info_, &format_}) {
        fields->list.clear();
        fields->bytes.text.l = 0;
    }
}

bool BcfLine::set_contig(std::string_view name) {
    // The cached name holds a trailing NUL, so a match needs size + 1 and equal leading bytes:
    // cached "chr1\0" (5 bytes) matches "chr1" (4) and skips the header lookup.
    if (!(contig_name_.size() == name.size() + 1 && std::equal(name.begin(), name.end(), contig_name_.begin()))) {
        contig_name_.assign(name.begin(), name.end());
        contig_name_.push_back('\0');
        // A name with a NUL inside would stop early as a C string, so it gets -1 without a lookup;
        // rid_ then becomes -1 and the call returns false.
        contig_id_ = has_nul(name) ? -1 : bcf_hdr_name2id(header_, contig_name_.data());
    }
    rid_ = contig_id_;
    return rid_ >= 0;
}

void BcfLine::clear_ids() noexcept { ids_.text.l = 0; }

bool BcfLine::add_id(std::string_view id) {
    if (has_nul(id)) return false;
    if (ids_.text.l > 0) kputc(';', &ids_.text);
    kputsn(id.data(), id.size(), &ids_.text);
    return true;
}

void BcfLine::clear_alleles() noexcept {
    alleles_.text.l = 0;
    allele_count_ = 0;
    ref_length_ = 0;
}

bool BcfLine::add_allele(std::string_view allele) {
    if (has_nul(allele) || allele.find(',') != std::string_view::npos) return false;
    // The first allele is REF, so its length gives rlen: REF "ACG" gives 3.
    if (allele_count_ == 0) ref_length_ = static_cast<hts_pos_t>(allele.size());
    bcf_enc_vchar(&alleles_.text, static_cast<int>(allele.size()), allele.data());
    ++allele_count_;
    return true;
}

int BcfLine::filter_id(std::string_view name) const {
    // FILTER, INFO and FORMAT share one dictionary of identifiers: the entry must be defined as a FILTER.
    char text[64];
    // The name is copied into a 64-byte buffer to add the NUL, so names of 64 bytes or more give
    // -1.
    if (has_nul(name) || name.size() >= sizeof(text)) return -1;
    std::memcpy(text, name.data(), name.size());
    text[name.size()] = '\0';
    const int id = bcf_hdr_id2int(header_, BCF_DT_ID, text);
    return id >= 0 && bcf_hdr_idinfo_exists(header_, BCF_HL_FLT, id) ? id : -1;
}

void BcfLine::add_filter(int id) {
    if (std::find(filters_.begin(), filters_.end(), id) != filters_.end()) return;
    // PASS (0) stands alone.
    if (id == 0 || (filters_.size() == 1 && filters_.front() == 0)) filters_.clear();
    filters_.push_back(id);
}

int BcfLine::key_id(const char* key, int kind) {
    // Any kind other than BCF_HL_INFO uses the FORMAT cache. The cache keys on the pointer, not
    // the text, so one text at two addresses is looked up twice; undefined keys are cached as -1
    // as well.
    auto& cache = kind == BCF_HL_INFO ? info_ids_ : format_ids_;
    if (const auto found = cache.find(key); found != cache.end()) return found->second;
    int id = bcf_hdr_id2int(header_, BCF_DT_ID, key);
    if (id < 0 || !bcf_hdr_idinfo_exists(header_, kind, id)) id = -1;
    cache.emplace(key, id);
    return id;
}

template <class Encode>
int BcfLine::set_field(const char* key, int kind, bool present, Encode encode) {
    const int id = key_id(key, kind);
    if (id < 0) return -1;
    Fields& fields = kind == BCF_HL_INFO ? info_ : format_;
    auto found = std::find_if(fields.list.begin(), fields.list.end(), [id](const Field& f) { return f.key == id; });
    // Removal keeps the entry and its place in the list, so setting the key again later writes it
    // where it was.
    if (!present) {
        if (found != fields.list.end()) found->length = 0;
        return 0;
    }
    if (found == fields.list.end()) {
        // GT goes first among the FORMAT fields.
        const bool first = kind == BCF_HL_FMT && is_genotype(key);
        found = fields.list.insert(first ? fields.list.begin() : fields.list.end(), Field{id, 0, 0});
    }
    kstring_t& bytes = fields.bytes.text;
    // Each set appends a new encoding and repoints the entry at it; the earlier bytes stay in the
    // buffer unread until `clear`.
    found->offset = static_cast<std::uint32_t>(bytes.l);
    bcf_enc_int1(&bytes, id);
    encode(&bytes);
    found->length = static_cast<std::uint32_t>(bytes.l - found->offset);
    return 0;
}

int BcfLine::set_info(const char* key, std::span<const std::int32_t> values) {
    return set_field(key, BCF_HL_INFO, !values.empty(), [values](kstring_t* bytes) {
        bcf_enc_vint(bytes, static_cast<int>(values.size()), const_cast<std::int32_t*>(values.data()), -1);
    });
}

int BcfLine::set_info(const char* key, std::span<const float> values) {
    return set_field(key, BCF_HL_INFO, !values.empty(), [values](kstring_t* bytes) {
        bcf_enc_vfloat(bytes, static_cast<int>(values.size()), const_cast<float*>(values.data()));
    });
}

// A flag is a zero-length null-typed value; false removes the field.
int BcfLine::set_info_flag(const char* key, bool set) {
    return set_field(key, BCF_HL_INFO, set, [](kstring_t* bytes) { bcf_enc_size(bytes, 0, BCF_BT_NULL); });
}

int BcfLine::set_info_string(const char* key, std::string_view text) {
    // The text is cut at its first NUL, and even an empty text still writes the key: "ab\0cd"
    // writes "ab".
    text = text.substr(0, text.find('\0'));
    return set_field(key, BCF_HL_INFO, true, [text](kstring_t* bytes) {
        bcf_enc_vchar(bytes, static_cast<int>(text.size()), text.data());
    });
}

int BcfLine::set_format(const char* key, std::span<const std::int32_t> values) {
    return set_field(key, BCF_HL_FMT, !values.empty(), [values](kstring_t* bytes) {
        // The vector width is the count, as the line carries one sample.
        const int count = static_cast<int>(values.size());
        bcf_enc_vint(bytes, count, const_cast<std::int32_t*>(values.data()), count);
    });
}

int BcfLine::set_format(const char* key, std::span<const float> values) {
    return set_field(key, BCF_HL_FMT, !values.empty(), [values](kstring_t* bytes) {
        bcf_enc_vfloat(bytes, static_cast<int>(values.size()), const_cast<float*>(values.data()));
    });
}

void BcfLine::install(bcf1_t* record) const {
    bcf_clear(record);
    record->rid = rid_;
    record->pos = pos_;
    record->rlen = ref_length_;
    record->qual = qual_;
    record->n_allele = allele_count_;
    record->n_sample = static_cast<std::uint32_t>(bcf_hdr_nsamples(header_));

    kstring_t& shared = record->shared;
    if (ids_.text.l == 0) {
        bcf_enc_size(&shared, 0, BCF_BT_CHAR);
    } else {
        bcf_enc_vchar(&shared, static_cast<int>(ids_.text.l), ids_.text.s);
    }
    append(shared, alleles_.text);
    bcf_enc_vint(&shared, static_cast<int>(filters_.size()), const_cast<std::int32_t*>(filters_.data()), -1);
    std::uint32_t info_count = 0;
    // Only fields with non-zero length are copied and counted, so removed fields leave no trace;
    // FORMAT runs follow list order, which keeps GT first.
    for (const Field& field : info_.list) {
        if (field.length == 0) continue;
        kputsn(info_.bytes.text.s + field.offset, field.length, &shared);
        ++info_count;
    }
    record->n_info = info_count;

    std::uint32_t format_count = 0;
    for (const Field& field : format_.list) {
        if (field.length == 0) continue;
        kputsn(format_.bytes.text.s + field.offset, field.length, &record->indiv);
        ++format_count;
    }
    record->n_fmt = format_count;
}

}  // namespace meltova::vcf
