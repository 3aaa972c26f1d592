#pragma once

#include <optional>

#include <boost/container/small_vector.hpp>

#include "meltova-types/base.hpp"
#include "meltova-vcf/field.hpp"
#include "meltova-vcf/value_type_name.hpp"
#include "metrics/in_cpg.hpp"
#include "metrics/methylated.hpp"

// The VCF values of a position's methylation: the INFO flags CPG and CPGnovo and the FORMAT M5mC.
namespace meltova::vcf_record {

inline constexpr vcf::reflect::Info kCpgInfo{vcf::InfoFieldNumber::flag(), "CPG", "Is this a CpG site?", "Flag",
                                             vcf::value_type_name<bool>};
inline constexpr vcf::reflect::Info kDeNovoCpgInfo{
    vcf::InfoFieldNumber::flag(), "CPGnovo", "De-novo CPG candidate: Could the alt alleles create a new CpG site?",
    "Flag", vcf::value_type_name<bool>};
inline constexpr vcf::reflect::Format kMethylationFormat{vcf::FormatFieldNumber::per_base_modification(), "M5mC",
                                                         "Methylation level at CpG sites", "Float",
                                                         vcf::value_type_name<std::optional<double>>};

// A position taking part in a de novo CpG candidate: the reference base and the base of the allele that forms it,
// or no allele base when the position is the candidate's partner. Only its presence reaches the VCF (CPGnovo).
//
// Thread safety: a value type.
struct DeNovoCpGCandidate {
    types::Base reference = types::Base::N;
    std::optional<types::Base> forming_allele;

    friend bool operator==(const DeNovoCpGCandidate&, const DeNovoCpGCandidate&) = default;
};

// The M5mC values of a call: none for `Unknown`, 0 for `NoEvidence`, the beta of `OriginalCpG` or `DeNovoCpG`,
// and for `Both` the original beta then the de novo beta.
boost::container::small_vector<double, 2> m5mc_values(const metrics::Methylated& methylated);

// Sets the flag CPG at the C or the G of a reference CpG: "Failed to write info flag CPG".
Status write_info(metrics::InCpG cpg, vcf::BcfLine& record);
// Sets the flag CPGnovo when a candidate is present: "Failed to write info flag CPGnovo".
Status write_info(const std::optional<DeNovoCpGCandidate>& candidate, vcf::BcfLine& record);

}  // namespace meltova::vcf_record
