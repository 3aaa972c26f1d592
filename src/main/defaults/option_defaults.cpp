/*
 * Renders each typed default constant into the text that option definitions show as their default
 * and parse as if the user had typed it, one accessor per option. Each accessor hands
 * `cli::computed_default` a lambda that yields the value and returns the string reference it gets
 * back. Most lambdas just return a header constant, so changing a default means changing only that
 * constant. The thread counts are worked out from the machine instead, and `bed_ml` is formatted
 * through `types::Probability`.
 */
#include "main/defaults/option_defaults.hpp"

#include <algorithm>

#include "cli/computed_default.hpp"
#include "cli/shared_options.hpp"
#include "meltova-types/probability.hpp"
#include "utils/parallelism.hpp"

namespace meltova::defaults {

using cli::computed_default;

// The lambda runs when the text is first rendered. For example, 8 processors reported gives "8"
// when `cli::kMaxThreads` is at least 8. An unknown count falls back to 2 before the cap is
// applied.
const std::string& threads() {
    return computed_default([] { return std::min(available_parallelism().value_or(2), cli::kMaxThreads); });
}
// Same as `threads`, except that an unknown processor count falls back to 1 instead of 2. The cap
// still applies.
const std::string& per_read_threads() {
    return computed_default([] { return std::min(available_parallelism().value_or(1), cli::kMaxThreads); });
}
const std::string& mbias_threads() {
    return computed_default([] { return kMbiasThreads; });
}

// The lambda yields the constant itself, so this text and the member initialisers that use
// `kSegmentMaxLength` cannot drift apart.
const std::string& segment_max_length() {
    return computed_default([] { return kSegmentMaxLength; });
}
const std::string& segment_overlap() {
    return computed_default([] { return kSegmentOverlap; });
}
const std::string& per_read_segment_overlap() {
    return computed_default([] { return kPerReadSegmentOverlap; });
}
const std::string& max_read_length() {
    return computed_default([] { return kMaxReadLength; });
}

const std::string& min_mapq() {
    return computed_default([] { return kMinMapq; });
}
const std::string& min_baseq() {
    return computed_default([] { return kMinBaseq; });
}
const std::string& unpaired() {
    return computed_default([] { return kUnpaired; });
}
const std::string& keep_overlapping_reads() {
    return computed_default([] { return kKeepOverlappingReads; });
}
const std::string& linear_dedup_threshold() {
    return computed_default([] { return kLinearDedupThreshold; });
}
const std::string& v_min_depth() {
    return computed_default([] { return kVMinDepth; });
}
const std::string& max_coverage() {
    return computed_default([] { return kMaxCoverage; });
}

// Both masks are `std::uint16_t`, and mbias parses this same text as `std::int32_t` for its flag
// options. That works because every 16-bit value fits.
const std::string& include_flags() {
    return computed_default([] { return kIncludeFlags; });
}
const std::string& exclude_flags() {
    return computed_default([] { return kExcludeFlags; });
}

const std::string& cpg_novo_min_depth() {
    return computed_default([] { return kCpgNovoMinDepth; });
}
const std::string& cpg_novo_min_baseq() {
    return computed_default([] { return kCpgNovoMinBaseq; });
}
const std::string& cpg_novo_min_mapq() {
    return computed_default([] { return kCpgNovoMinMapq; });
}
const std::string& cpg_novo_min_vaf() {
    return computed_default([] { return kCpgNovoMinVaf; });
}

const std::string& m_vaf_min() {
    return computed_default([] { return kMVafMin; });
}
const std::string& m_min_depth() {
    return computed_default([] { return kMMinDepth; });
}
const std::string& m_bq_ratio_min() {
    return computed_default([] { return kMBqRatioMin; });
}
const std::string& m_read_position_min() {
    return computed_default([] { return kMReadPositionMin; });
}
const std::string& m_read_position_max() {
    return computed_default([] { return kMReadPositionMax; });
}
const std::string& m_max_coverage() {
    return computed_default([] { return kMMaxCoverage; });
}

const std::string& ml_threshold() {
    return computed_default([] { return kMlThreshold; });
}
const std::string& bed_ml() {
    // Unlike the other accessors, the value is wrapped as a `types::Probability` and formatted by
    // `types::to_string` with 2 as the precision argument. So 0.5 shows as 0.50 rather than in the
    // shared float form.
    return computed_default([] { return types::to_string(types::Probability::new_panicky(kBedMl), 2); });
}
// `kMlFeatures` is a char array, so the lambda yields a `const char*` to its text rather than a
// number.
const std::string& ml_features() {
    return computed_default([] { return kMlFeatures; });
}
const std::string& platt_a() {
    return computed_default([] { return kPlattA; });
}
const std::string& platt_b() {
    return computed_default([] { return kPlattB; });
}

const std::string& vcf_all_fields() {
    return computed_default([] { return kVcfAllFields; });
}
const std::string& cpgs_only() {
    return computed_default([] { return kCpgsOnly; });
}

}  // namespace meltova::defaults
