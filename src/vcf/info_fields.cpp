/*
 * Writes the program's own per-allele INFO fields to a record. Float lists go through the shared
 * value writer. Strand pairs are split into an OT list and an OB list, which are handed to the
 * record's set_info one after the other. Each writer returns success without touching the record
 * when its list is empty. The template definitions live here and are instantiated explicitly for
 * the eight field types the header names.
 */
#include "vcf/info_fields.hpp"

#include <limits>
#include <span>
#include <string>

#include <fmt/format.h>

#include "meltova-vcf/value_writers.hpp"

namespace meltova::vcf_record {

namespace {

template <class T>
Status set_info(vcf::BcfLine& record, const char* id, const T& values) {
    // The list is passed as a span over its contiguous storage, so the element type of T selects
    // the set_info overload: floats for the quality pairs, 32-bit integers for the counts.
    const int status = record.set_info(id, std::span<const typename T::value_type>(values.data(), values.size()));
    if (status < 0) {
        return Report(fmt::format("htslib refused the INFO field {} (status {})", id, status))
            .context(fmt::format("Failed to set {} field", id));
    }
    return success();
}

template <class T, class Get>
Status set_strand_floats(vcf::BcfLine& record, const char* id, const T& pairs, Get get) {
    boost::container::small_vector<float, 5> floats;
    floats.reserve(pairs.size());
    // Values are narrowed from double to float, so each OT or OB quality is written at single
    // precision.
    for (const auto& pair : pairs) floats.push_back(static_cast<float>(get(pair)));
    return set_info(record, id, floats);
}

template <class Get>
Status set_strand_counts(vcf::BcfLine& record, const char* id,
                         const boost::container::small_vector<StrandPair<std::uint32_t>, 4>& pairs, Get get) {
    boost::container::small_vector<std::int32_t, 5> counts;
    counts.reserve(pairs.size());
    for (const auto& pair : pairs) {
        const std::uint32_t count = get(pair);
        // Counts above 2147483647 are refused instead of turning negative through the cast to
        // int32.
        if (count > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
            return Report("strand counts should fit in i32");
        }
        counts.push_back(static_cast<std::int32_t>(count));
    }
    return set_info(record, id, counts);
}

}  // namespace

template <const vcf::reflect::Info& Definition>
Status FloatListInfo<Definition>::write(vcf::BcfLine& record) const {
    if (values.empty()) return success();
    return vcf::write_info_values(record, Definition.id, vcf::values_of(values)).with_context([] {
        return fmt::format("Failed to write info field {} (type {})", Definition.name(), Definition.type);
    });
}

Status AlleleSpecificStrandBias::write(vcf::BcfLine& record) const {
    if (values.empty()) return success();
    // OT is written before OB; if the OB write then fails, the OT list stays set on the record.
    MELTOVA_TRY(set_strand_counts(record, kStrandBiasOtInfo.id, values, [](const auto& pair) { return pair.ot; }));
    return set_strand_counts(record, kStrandBiasObInfo.id, values, [](const auto& pair) { return pair.ob; });
}

template <const vcf::reflect::Info& Ot, const vcf::reflect::Info& Ob>
Status StrandFloatInfo<Ot, Ob>::write(vcf::BcfLine& record) const {
    if (values.empty()) return success();
    // The same OT-then-OB order holds here: a failure on OB leaves the OT list already written.
    MELTOVA_TRY(set_strand_floats(record, Ot.id, values, [](const auto& pair) { return pair.ot; }));
    return set_strand_floats(record, Ob.id, values, [](const auto& pair) { return pair.ob; });
}

template struct FloatListInfo<kAlleleBaseQualityInfo>;
template struct FloatListInfo<kAlleleMapQualityInfo>;
template struct FloatListInfo<kPositionInReadInfo>;
template struct FloatListInfo<kEntropyInfo>;
template struct FloatListInfo<kNumAlignedBasesInfo>;
template struct FloatListInfo<kNumIndelsInfo>;
template struct StrandFloatInfo<kStrandBaseQualityOtInfo, kStrandBaseQualityObInfo>;
template struct StrandFloatInfo<kStrandMappingQualityOtInfo, kStrandMappingQualityObInfo>;

}  // namespace meltova::vcf_record
