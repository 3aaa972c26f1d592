/*
 * Reads htslib VCF/BCF records into the verify containers. HeaderFields resolves the field ids
 * once per header and caches contig names; extract_variants and extract_beta then use it for each
 * record. The helpers read the first sample's FORMAT data in any of htslib's int8, int16, int32 or
 * float encodings, turning each width's missing and vector-end sentinels into one common form. A
 * HeaderFields must be built from the same header the records come from, and that header must
 * outlive it.
 */
#include "verify/record_extract.hpp"

#include <cstring>
#include <optional>

#include "utils/utf8.hpp"

namespace meltova::verify {

namespace {

// Gives -1 when the name is not in the header's ID dictionary, is not declared on this kind of
// line, or has another value type. A value_type of -1 skips the type check, as for FILTER.
int field_id(const bcf_hdr_t* header, int line_type, const char* name, int value_type) {
    const int id = bcf_hdr_id2int(header, BCF_DT_ID, name);
    if (id < 0 || !bcf_hdr_idinfo_exists(header, line_type, id)) return -1;
    if (value_type >= 0 && bcf_hdr_id2type(header, line_type, id) != static_cast<unsigned>(value_type)) return -1;
    return id;
}

// A one-letter allele as its base; N for anything else.
types::Base single_base(const char* allele) noexcept {
    // "A" gives its base, while "AT", "" or a null pointer give N.
    if (allele == nullptr || allele[0] == '\0' || allele[1] != '\0') return types::Base::N;
    return types::base_from_char(allele[0]);
}

// The first value of the first sample as a double; nothing when it is missing or the field has no sample.
std::optional<double> first_value(const bcf_fmt_t* format) noexcept {
    // p starts at the first sample's values, so only sample 0's first value is read. memcpy avoids
    // unaligned reads from the byte buffer.
    if (format == nullptr || format->n < 1 || format->p == nullptr) return std::nullopt;
    const std::uint8_t* p = format->p;
    switch (format->type) {
        case BCF_BT_FLOAT: {
            float value;
            std::memcpy(&value, p, sizeof value);
            if (bcf_float_is_missing(value) || bcf_float_is_vector_end(value)) return std::nullopt;
            return static_cast<double>(value);
        }
        case BCF_BT_INT8: {
            const auto value = static_cast<std::int8_t>(*p);
            if (value == bcf_int8_missing || value == bcf_int8_vector_end) return std::nullopt;
            return value;
        }
        case BCF_BT_INT16: {
            std::int16_t value;
            std::memcpy(&value, p, sizeof value);
            if (value == bcf_int16_missing || value == bcf_int16_vector_end) return std::nullopt;
            return value;
        }
        case BCF_BT_INT32: {
            std::int32_t value;
            std::memcpy(&value, p, sizeof value);
            if (value == bcf_int32_missing || value == bcf_int32_vector_end) return std::nullopt;
            return value;
        }
        default:
            return std::nullopt;
    }
}

// The j-th allele value of the first sample's GT in htslib's encoding (`bcf_gt_allele`); bcf_int32_vector_end past
// the sample's last allele, bcf_gt_missing for a missing one.
std::int32_t first_sample_gt(const bcf_fmt_t& gt, int j) noexcept {
    // gt.n is the number of values per sample and gt.size is bytes per sample, so the stride is
    // the width of one value. For int8 with n = 2, size is 2, the stride is 1, and j = 1 reads
    // byte 1. A haploid sample in a diploid-width field reads vector_end at j = 1.
    if (j >= gt.n) return bcf_int32_vector_end;
    const std::uint8_t* p = gt.p + static_cast<std::size_t>(j) * static_cast<std::size_t>(gt.size / gt.n);
    std::int32_t value;
    switch (gt.type) {
        case BCF_BT_INT8: {
            const auto v = static_cast<std::int8_t>(*p);
            if (v == bcf_int8_vector_end) return bcf_int32_vector_end;
            // Missing is widened to the int32 sentinel and then, at the return, becomes
            // bcf_gt_missing, so callers see one encoding at every width.
            value = v == bcf_int8_missing ? bcf_int32_missing : v;
            break;
        }
        case BCF_BT_INT16: {
            std::int16_t v;
            std::memcpy(&v, p, sizeof v);
            if (v == bcf_int16_vector_end) return bcf_int32_vector_end;
            value = v == bcf_int16_missing ? bcf_int32_missing : v;
            break;
        }
        case BCF_BT_INT32:
            std::memcpy(&value, p, sizeof value);
            break;
        default:
            return bcf_int32_vector_end;
    }
    return value == bcf_int32_missing ? bcf_gt_missing : value;
}

// Whether the first sample's genotype holds allele `allele` (0 is REF).
bool genotype_holds(const bcf_fmt_t& gt, int allele) noexcept {
    // The loop always ends, because first_sample_gt returns vector_end once j reaches gt.n. A
    // missing allele decodes to -1 and never matches an ALT index.
    for (int j = 0;; ++j) {
        const std::int32_t value = first_sample_gt(gt, j);
        if (value == bcf_int32_vector_end) return false;
        if (bcf_gt_allele(value) == allele) return true;
    }
}

}  // namespace

// Every id is looked up here once; a -1 id makes the matching accessor report absent or false for
// every record.
HeaderFields::HeaderFields(const bcf_hdr_t* header)
    : header_(header),
      pass_id_(field_id(header, BCF_HL_FLT, "PASS", -1)),
      cpg_id_(field_id(header, BCF_HL_INFO, "CPG", BCF_HT_FLAG)),
      cpg_novo_id_(field_id(header, BCF_HL_INFO, "CPGnovo", BCF_HT_FLAG)),
      m5mc_id_(field_id(header, BCF_HL_FMT, "M5mC", BCF_HT_REAL)),
      gt_id_(field_id(header, BCF_HL_FMT, "GT", BCF_HT_STR)) {}

// n_flt of 0 is FILTER "." and passes, but only when the header declares PASS, since the first
// check comes before it.
bool HeaderFields::passes(const bcf1_t* record) const noexcept {
    if (pass_id_ < 0) return false;
    if (record->d.n_flt == 0) return true;
    for (int i = 0; i < record->d.n_flt; ++i) {
        if (record->d.flt[i] == pass_id_) return true;
    }
    return false;
}

// Returns the field only when the first sample has at least one allele and none is missing. "0/1"
// gives the field; "0/.", "./." or an empty genotype give null.
const bcf_fmt_t* HeaderFields::called_genotype(bcf1_t* record) const noexcept {
    if (gt_id_ < 0 || bcf_hdr_nsamples(header_) < 1) return nullptr;
    const bcf_fmt_t* gt = bcf_get_fmt_id(record, gt_id_);
    if (gt == nullptr || gt->p == nullptr || gt->n < 1) return nullptr;
    for (int j = 0;; ++j) {
        const std::int32_t value = first_sample_gt(*gt, j);
        if (value == bcf_int32_vector_end) return j > 0 ? gt : nullptr;
        if (bcf_gt_is_missing(value)) return nullptr;
    }
}

bool HeaderFields::has_flag(bcf1_t* record, int id) noexcept {
    return id >= 0 && bcf_get_info_id(record, id) != nullptr;
}

// Contig ids outside the header's contig count give null. The cache grows to rid + 1 on demand,
// and a later resize can move its entries, so callers copy the name before the next call.
const sequence::ShortString* HeaderFields::chrom(const bcf1_t* record) {
    const int rid = record->rid;
    if (rid < 0 || rid >= header_->n[BCF_DT_CTG]) return nullptr;
    const auto index = static_cast<std::size_t>(rid);
    if (index >= names_.size()) names_.resize(index + 1);
    if (!names_[index]) {
        const char* name = bcf_hdr_id2name(header_, rid);
        if (name == nullptr) return nullptr;
        // Every non-UTF-8 contig name is stored as "unknown", so such contigs share one key.
        names_[index] = is_valid_utf8(name) ? sequence::ShortString(name) : sequence::ShortString("unknown");
    }
    return &*names_[index];
}

void extract_variants(bcf1_t* record, HeaderFields& fields, VariantMap& map) {
    // Cheap checks come first: filter, then the REF shape, then the contig name.
    if (!fields.passes(record) || record->n_allele < 1) return;
    const types::Base ref = single_base(record->d.allele[0]);
    if (ref == types::Base::N) return;
    const sequence::ShortString* chrom = fields.chrom(record);
    if (chrom == nullptr) return;
    const VariantCategory category = fields.cpg_novo(record) ? VariantCategory::DeNovo
                                     : fields.cpg(record)    ? VariantCategory::CpG
                                                             : VariantCategory::Other;
    const bcf_fmt_t* genotype = fields.called_genotype(record);
    for (int i = 1; i < record->n_allele; ++i) {
        const types::Base alt = single_base(record->d.allele[i]);
        // With no called genotype every single-base ALT is kept. With GT 0/1 and ALTs C,G only C,
        // allele 1, is kept.
        if (alt == types::Base::N || (genotype != nullptr && !genotype_holds(*genotype, i))) continue;
        // A later record with the same chromosome, position, REF and ALT replaces the earlier
        // category.
        map.insert_or_assign(FullPositionKey{*chrom, record->pos, ref, alt}, category);
    }
}

bool extract_beta(bcf1_t* record, HeaderFields& fields, BetaList& list) {
    // A header without M5mC, or a file without samples, gives no value and no skip, so the result
    // is true.
    if (fields.m5mc_id() < 0 || bcf_hdr_nsamples(fields.header()) < 1) return true;
    const std::optional<double> beta = first_value(bcf_get_fmt_id(record, fields.m5mc_id()));
    if (!beta) return true;
    // NaN fails both comparisons.
    if (!(*beta >= 0.0 && *beta <= 1.0)) return false;
    const sequence::ShortString* chrom = fields.chrom(record);
    if (chrom == nullptr) return true;
    bool has_alt = false;
    // Stops at the first ALT that is not ".", so a record whose only ALT is "." has no variant.
    for (int i = 1; i < record->n_allele && !has_alt; ++i) has_alt = std::strcmp(record->d.allele[i], ".") != 0;
    // The variant flag needs both a real ALT and a passing filter; the beta itself is kept for any
    // filter.
    list.push_back(BetaRecord{*chrom, record->pos, *beta, fields.cpg(record), fields.cpg_novo(record),
                              has_alt && fields.passes(record)});
    return true;
}

}  // namespace meltova::verify
