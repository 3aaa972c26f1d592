#pragma once

#include <array>

#include <boost/container/small_vector.hpp>

#include "meltova-vcf/reflect.hpp"
#include "meltova-vcf/standard_fields.hpp"
#include "sequence/short_string.hpp"
#include "vcf/field_config.hpp"

namespace meltova::vcf_record {

// Every FILTER the program writes, in header order.
inline constexpr std::array<vcf::reflect::Filter, 13> kFilterDefinitions = {{
    vcf::kPassFilter,
    {"lowDp", "Low read depth"},
    {"dnCpG_lowDp", "Low read depth for de-novo CpG candidate"},
    {"dnCpG_bq", "Low base quality for de-novo CpG candidate"},
    {"dnCpG_mapq", "Low mapping quality for de-novo CpG candidate"},
    {"dnCpG_vaf", "Low variant allele frequency for de-novo CpG candidate"},
    {"dnCpG_adj", "Included as adjacent position for de-novo CpG candidate, but other position did not pass filters"},
    {"m_vaf", "Low variant allele frequency for methylation candidate"},
    {"m_bq_ratio", "Low quality ratio for methylation candidate"},
    {"m_pos", "Alt allele evidence from read edges for methylation candidate"},
    {"m_highDp", "Excessive coverage for methylation candidate"},
    {"pre_ml", "Low amount of usable evidence, skipping ML"},
    {"low_ml_score", "Machine Learning module prediction below threshold"},
}};

// The FILTER identifiers of a record in order of addition; repeats are allowed (htslib keeps one of each).
//
//   []                  -> "."
//   [PASS]              -> "PASS"        [PASS, low_ml_score] -> "low_ml_score"
//   [lowDp, m_pos, lowDp] -> "lowDp;m_pos"  [lowDp, PASS]       -> "PASS"
//
// Thread safety: a value type.
class Filters {
  public:
    using Config = FieldConfig;
    using Ids = boost::container::small_vector<sequence::ShortString, 8>;

    void add(sequence::ShortString id) { ids_.push_back(std::move(id)); }
    void clear() noexcept { ids_.clear(); }
    const Ids& ids() const noexcept { return ids_; }

    // Appends the 13 FILTER definitions.
    static Status write_header(bcf_hdr_t* header);
    // Sets the FILTER column, whatever the configuration: "Failed to push filter {id}" for an identifier that the
    // header does not define as a FILTER.
    Status write(vcf::BcfLine& record, const FieldConfig& config) const;

    friend bool operator==(const Filters&, const Filters&) = default;

  private:
    Ids ids_;
};

static_assert(vcf::WriteToVcf<Filters>);

}  // namespace meltova::vcf_record
