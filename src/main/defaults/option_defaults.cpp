#include "main/defaults/option_defaults.hpp"

#include <cstddef>
#include <cstdint>

#include "cli/computed_default.hpp"
#include "meltova-types/probability.hpp"
#include "utils/parallelism.hpp"

namespace meltova::defaults {

using cli::computed_default;

const std::string& threads() {
    return computed_default([] { return available_parallelism().value_or(2); });
}
const std::string& per_read_threads() {
    return computed_default([] { return available_parallelism().value_or(1); });
}
const std::string& mbias_threads() {
    return computed_default([] { return std::size_t{1}; });
}

const std::string& segment_max_length() {
    return computed_default([] { return kSegmentMaxLength; });
}
const std::string& segment_overlap() {
    return computed_default([] { return std::uint32_t{200}; });
}
const std::string& per_read_segment_overlap() {
    return computed_default([] { return std::uint32_t{500}; });
}
const std::string& max_read_length() {
    return computed_default([] { return std::uint32_t{200}; });
}

const std::string& min_mapq() {
    return computed_default([] { return std::uint8_t{1}; });
}
const std::string& min_baseq() {
    return computed_default([] { return std::uint8_t{10}; });
}
const std::string& unpaired() {
    return computed_default([] { return false; });
}
const std::string& keep_overlapping_reads() {
    return computed_default([] { return false; });
}
const std::string& linear_dedup_threshold() {
    return computed_default([] { return std::uint32_t{30}; });
}
const std::string& v_min_depth() {
    return computed_default([] { return std::uint32_t{3}; });
}
const std::string& max_coverage() {
    return computed_default([] { return std::uint32_t{1000}; });
}

const std::string& include_flags() {
    return computed_default([] { return std::uint16_t{0x3}; });
}
const std::string& exclude_flags() {
    return computed_default([] { return std::uint16_t{0xF0C}; });
}

const std::string& cpg_novo_min_depth() {
    return computed_default([] { return std::uint32_t{2}; });
}
const std::string& cpg_novo_min_baseq() {
    return computed_default([] { return std::uint8_t{15}; });
}
const std::string& cpg_novo_min_mapq() {
    return computed_default([] { return std::uint8_t{50}; });
}
const std::string& cpg_novo_min_vaf() {
    return computed_default([] { return 0.2; });
}

const std::string& m_vaf_min() {
    return computed_default([] { return 0.2; });
}
const std::string& m_min_depth() {
    return computed_default([] { return std::uint32_t{3}; });
}
const std::string& m_bq_ratio_min() {
    return computed_default([] { return 0.27; });
}
const std::string& m_read_position_min() {
    return computed_default([] { return 0.2; });
}
const std::string& m_read_position_max() {
    return computed_default([] { return 0.8; });
}
const std::string& m_max_coverage() {
    return computed_default([] { return std::uint32_t{1000}; });
}

const std::string& ml_threshold() {
    return computed_default([] { return 0.5; });
}
const std::string& bed_ml() {
    return computed_default([] { return types::to_string(types::Probability::new_panicky(0.5), 2); });
}
const std::string& ml_features() {
    return computed_default([] { return "standard"; });
}
const std::string& platt_a() {
    return computed_default([] { return 1.0; });
}
const std::string& platt_b() {
    return computed_default([] { return 0.0; });
}

const std::string& vcf_all_fields() {
    return computed_default([] { return false; });
}
const std::string& cpgs_only() {
    return computed_default([] { return false; });
}

}  // namespace meltova::defaults
