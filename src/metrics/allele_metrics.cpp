/*
 * Renders AlleleMetrics and FormsDenovo as debug text. The enum's names come from its codec table,
 * so the text matches the serialised names.
 */
#include "metrics/allele_metrics.hpp"

#include <fmt/format.h>

#include "metrics/debug_text.hpp"

namespace meltova::metrics {

std::string_view debug_string(FormsDenovo denovo) noexcept {
    // The codec index is the enumerator's underlying value, so No, ThisBecomesC and ThisBecomesG
    // map to entries 0, 1 and 2.
    return mpk::Codec<FormsDenovo>::variants[mpk::Codec<FormsDenovo>::to_index(denovo)];
}

std::string debug_string(const AlleleMetrics& metrics) {
    // Doubled braces are fmt escapes for literal braces, and the fields follow the struct's
    // declaration order.
    return fmt::format(
        "AlleleMetrics {{ base: {}, depth: {}, baseq: {}, mapq: {}, strand_count: {}, baseq_s: {}, mapq_s: {}, "
        "num_aligned_bases: {}, num_indels: {}, position_in_read: {}, allele_frequency: {}, denovo: {} }}",
        types::to_char(metrics.base), metrics.depth, types::debug_string(metrics.baseq),
        types::debug_string(metrics.mapq), debug::by_strand(metrics.strand_count), debug::by_strand(metrics.baseq_s),
        debug::by_strand(metrics.mapq_s), types::debug_string(metrics.num_aligned_bases),
        types::debug_string(metrics.num_indels), types::debug_string(metrics.position_in_read),
        types::debug_string(metrics.allele_frequency), debug_string(metrics.denovo));
}

}  // namespace meltova::metrics
