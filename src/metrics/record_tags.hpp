#pragma once

#include <string>

#include "meltova-types/codec/codec.hpp"

namespace meltova::metrics {

// Output-selection flags, all false until the tagging stage sets them together (`set` true): the position has
// reads (`covered`), is in a reference CpG (`cpg`), has a real-variant allele forming a de novo CpG (`denovo_cpg`),
// completes a passing de novo CpG of its neighbour (`denovo_cpg_partner`), has a real-variant allele forming none
// (`variant`).
//
// Thread safety: a value type.
struct RecordTags {
    bool set = false;
    bool covered = false;
    bool cpg = false;
    bool denovo_cpg = false;
    bool denovo_cpg_partner = false;
    bool variant = false;

    friend bool operator==(const RecordTags&, const RecordTags&) = default;
};

// "RecordTags { set: true, covered: true, cpg: false, denovo_cpg: false, denovo_cpg_partner: false, variant: true }".
std::string debug_string(const RecordTags& tags);

}  // namespace meltova::metrics

template <>
struct meltova::mpk::Codec<meltova::metrics::RecordTags> {
    using T = meltova::metrics::RecordTags;
    static constexpr std::string_view expecting = "struct RecordTags";
    static constexpr auto fields =
        std::make_tuple(mpk::field("set", &T::set), mpk::field("covered", &T::covered), mpk::field("cpg", &T::cpg),
                        mpk::field("denovo_cpg", &T::denovo_cpg),
                        mpk::field("denovo_cpg_partner", &T::denovo_cpg_partner), mpk::field("variant", &T::variant));
};
