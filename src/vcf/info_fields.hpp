#pragma once

#include <array>
#include <cstdint>

#include <boost/container/small_vector.hpp>

#include "meltova-vcf/field.hpp"
#include "meltova-vcf/value_type_name.hpp"

// The program's own INFO fields over per-allele lists (Number R, REF first).
namespace meltova::vcf_record {

inline constexpr vcf::reflect::Info kStrandBiasOtInfo{vcf::InfoFieldNumber::per_allele(), "AS_SB_OT",
                                                      "OT counts per allele", "Integer",
                                                      vcf::value_type_name<std::uint32_t>};
inline constexpr vcf::reflect::Info kStrandBiasObInfo{vcf::InfoFieldNumber::per_allele(), "AS_SB_OB",
                                                      "OB counts per allele", "Integer",
                                                      vcf::value_type_name<std::uint32_t>};
inline constexpr vcf::reflect::Info kAlleleBaseQualityInfo{
    vcf::InfoFieldNumber::per_allele(), "ABQ", "RMS Base quality per allele", "Float", vcf::value_type_name<double>};
inline constexpr vcf::reflect::Info kAlleleMapQualityInfo{
    vcf::InfoFieldNumber::per_allele(), "AMQ", "RMS Map quality per allele", "Float", vcf::value_type_name<double>};
inline constexpr vcf::reflect::Info kStrandBaseQualityOtInfo{
    vcf::InfoFieldNumber::per_allele(), "AS_SS_BQ_OT",
    "Strand-specific RMS of base quality per allele on the original top strand", "Float", vcf::value_type_name<float>};
inline constexpr vcf::reflect::Info kStrandBaseQualityObInfo{
    vcf::InfoFieldNumber::per_allele(), "AS_SS_BQ_OB",
    "Strand-specific RMS of base quality per allele on the original bottom strand", "Float",
    vcf::value_type_name<float>};
inline constexpr vcf::reflect::Info kStrandMappingQualityOtInfo{
    vcf::InfoFieldNumber::per_allele(), "AS_SS_MQ_OT",
    "Strand-specific RMS of mapping quality per allele on the original top strand", "Float",
    vcf::value_type_name<float>};
inline constexpr vcf::reflect::Info kStrandMappingQualityObInfo{
    vcf::InfoFieldNumber::per_allele(), "AS_SS_MQ_OB",
    "Strand-specific RMS of mapping quality per allele on the original bottom strand", "Float",
    vcf::value_type_name<float>};
inline constexpr vcf::reflect::Info kPositionInReadInfo{vcf::InfoFieldNumber::per_allele(), "PIR",
                                                        "RMS of relative position in read", "Float",
                                                        vcf::value_type_name<double>};
inline constexpr vcf::reflect::Info kEntropyInfo{
    vcf::InfoFieldNumber::fixed(1), "ENT100",
    "Shannon entropy of 100bp sequence context around variant position. Value range (0..2)", "Float",
    vcf::value_type_name<double>};
inline constexpr vcf::reflect::Info kNumAlignedBasesInfo{
    vcf::InfoFieldNumber::per_allele(), "NAB", "RMS of number of aligned bases", "Float", vcf::value_type_name<double>};
inline constexpr vcf::reflect::Info kNumIndelsInfo{vcf::InfoFieldNumber::per_allele(), "NOI", "RMS of number of indels",
                                                   "Float", vcf::value_type_name<double>};

// One value per strand of the source molecule.
template <class T>
struct StrandPair {
    T ot{};
    T ob{};

    friend bool operator==(const StrandPair&, const StrandPair&) = default;
};

// A list of doubles written as Float values under one identifier; an empty list writes nothing. A failure is
// "Failed to write info field {id} (type Float)".
template <const vcf::reflect::Info& Definition>
struct FloatListInfo {
    static constexpr std::array kDefinitions{Definition};
    boost::container::small_vector<double, 4> values;

    Status write(vcf::BcfLine& record) const;

    friend bool operator==(const FloatListInfo&, const FloatListInfo&) = default;
};

using AlleleBaseQuality = FloatListInfo<kAlleleBaseQualityInfo>;  // ABQ
using AlleleMapQuality = FloatListInfo<kAlleleMapQualityInfo>;    // AMQ
using PositionInRead = FloatListInfo<kPositionInReadInfo>;        // PIR
using Entropy = FloatListInfo<kEntropyInfo>;                      // ENT100, at most one value
using NumAlignedBases = FloatListInfo<kNumAlignedBasesInfo>;      // NAB
using NumIndels = FloatListInfo<kNumIndelsInfo>;                  // NOI

// AS_SB: the read counts of each allele on OT and OB, written as two Integer lists, OT first. A count above
// 2^31 - 1 fails with "strand counts should fit in i32"; htslib's refusal with "Failed to set AS_SB_OT field"
// or "Failed to set AS_SB_OB field".
struct AlleleSpecificStrandBias {
    static constexpr std::array kDefinitions{kStrandBiasOtInfo, kStrandBiasObInfo};
    boost::container::small_vector<StrandPair<std::uint32_t>, 4> values;

    Status write(vcf::BcfLine& record) const;

    friend bool operator==(const AlleleSpecificStrandBias&, const AlleleSpecificStrandBias&) = default;
};

// AS_SS_BQ and AS_SS_MQ: a quality of each allele on OT and OB, written as two Float lists, OT first; htslib's
// refusal fails with "Failed to set {id} field".
template <const vcf::reflect::Info& Ot, const vcf::reflect::Info& Ob>
struct StrandFloatInfo {
    static constexpr std::array kDefinitions{Ot, Ob};
    boost::container::small_vector<StrandPair<double>, 4> values;

    Status write(vcf::BcfLine& record) const;

    friend bool operator==(const StrandFloatInfo&, const StrandFloatInfo&) = default;
};

using StrandSpecificBaseQuality = StrandFloatInfo<kStrandBaseQualityOtInfo, kStrandBaseQualityObInfo>;
using StrandSpecificMappingQuality = StrandFloatInfo<kStrandMappingQualityOtInfo, kStrandMappingQualityObInfo>;

extern template struct FloatListInfo<kAlleleBaseQualityInfo>;
extern template struct FloatListInfo<kAlleleMapQualityInfo>;
extern template struct FloatListInfo<kPositionInReadInfo>;
extern template struct FloatListInfo<kEntropyInfo>;
extern template struct FloatListInfo<kNumAlignedBasesInfo>;
extern template struct FloatListInfo<kNumIndelsInfo>;
extern template struct StrandFloatInfo<kStrandBaseQualityOtInfo, kStrandBaseQualityObInfo>;
extern template struct StrandFloatInfo<kStrandMappingQualityOtInfo, kStrandMappingQualityObInfo>;

static_assert(vcf::InfoField<AlleleBaseQuality> && vcf::InfoField<AlleleSpecificStrandBias> &&
              vcf::InfoField<StrandSpecificBaseQuality>);

}  // namespace meltova::vcf_record
