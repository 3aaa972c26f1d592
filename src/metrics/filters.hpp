#pragma once

#include <string>

#include "meltova-types/codec/codec.hpp"
#include "metrics/small_list.hpp"
#include "sequence/short_string.hpp"

namespace meltova::metrics {

// FILTER identifiers of the VCF output, six held inline.
using FilterIds = SmallList<sequence::ShortString, 6>;

// The FILTER identifiers that a position or an allele fails, in order of addition, and the de novo partner flag:
// in a position's filters, set when the position completes a passing de novo CpG allele of a neighbour; in an
// allele's filters, read by the allele call, which then calls the allele a real variant.
//
// Thread safety: a value type.
struct Filters {
    bool other_pos_in_denovo_passes = false;
    FilterIds filters;

    // Appends each identifier of `other` that this list does not hold yet, in `other`'s order; `other`'s flag is
    // ignored.
    void merge(const Filters& other);

    friend bool operator==(const Filters&, const Filters&) = default;
};

// "Filters { other_pos_in_denovo_passes: false, filters: [\"lowDp\"] }".
std::string debug_string(const Filters& filters);

}  // namespace meltova::metrics

template <>
struct meltova::mpk::Codec<meltova::metrics::Filters> {
    using T = meltova::metrics::Filters;
    static constexpr std::string_view expecting = "struct Filters";
    static constexpr auto fields = std::make_tuple(
        mpk::field("other_pos_in_denovo_passes", &T::other_pos_in_denovo_passes), mpk::field("filters", &T::filters));
};
