#pragma once

#include <optional>
#include <vector>

#include <htslib/vcf.h>

#include "sequence/short_string.hpp"
#include "verify/variant_key.hpp"

namespace meltova::verify {

// The ids of the fields `verify` reads, looked up once per header, and the contig names already met. An id is -1
// when the header lacks the field or declares it with another type (INFO flags "CPG" and "CPGnovo", FORMAT Float
// "M5mC", FORMAT String "GT", FILTER "PASS").
//
// Thread safety: one reader's; used by one thread at a time.
class HeaderFields {
  public:
    explicit HeaderFields(const bcf_hdr_t* header);

    const bcf_hdr_t* header() const noexcept { return header_; }
    // FILTER "." or a FILTER list holding "PASS"; nothing passes when the header has no "PASS".
    bool passes(const bcf1_t* record) const noexcept;
    bool cpg(bcf1_t* record) const noexcept { return has_flag(record, cpg_id_); }
    bool cpg_novo(bcf1_t* record) const noexcept { return has_flag(record, cpg_novo_id_); }
    int m5mc_id() const noexcept { return m5mc_id_; }
    // The first sample's genotype when it is called (GT present, no allele missing); null otherwise.
    const bcf_fmt_t* called_genotype(bcf1_t* record) const noexcept;
    // The record's chromosome name: none for id -1 or an unknown id, "unknown" when the name is not UTF-8.
    const sequence::ShortString* chrom(const bcf1_t* record);

  private:
    static bool has_flag(bcf1_t* record, int id) noexcept;

    const bcf_hdr_t* header_;
    int pass_id_ = -1;
    int cpg_id_ = -1;
    int cpg_novo_id_ = -1;
    int m5mc_id_ = -1;
    int gt_id_ = -1;
    std::vector<std::optional<sequence::ShortString>> names_;  // by contig id, filled on first use
};

// Adds the keys of one record: a passing record with a one-base REF other than N gives one key per ALT allele that
// is one base other than N and that the first sample's called genotype holds (every such ALT when the record has
// no GT or a genotype with a missing allele). So a methylation record with ALT T and GT 0/0 gives no key.
// Category: DeNovo with CPGnovo, else CpG with CPG, else Other.
void extract_variants(bcf1_t* record, HeaderFields& fields, VariantMap& map);

// Appends the record's methylation level: the first M5mC value of the first sample, when it is present and a number
// from 0 to 1. False when a value is present but skipped (not a number, infinite, or outside [0, 1]).
bool extract_beta(bcf1_t* record, HeaderFields& fields, BetaList& list);

}  // namespace meltova::verify
