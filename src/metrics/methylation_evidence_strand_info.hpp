#pragma once

#include <cstdint>
#include <string>

#include "meltova-types/codec/codec.hpp"

namespace meltova::metrics {

// The read counts behind a methylation call. The converting strand is OT at a reference C and OB at a G:
// `unmod` reads there show the unconverted base (C / G), `modified` reads the converted one (T / A). On the other
// strand, `no_snp` reads show the unconverted base and `snp` reads T / A (evidence of a real variant). All 0 where
// no rule applies.
//
// Thread safety: a value type.
struct MethylationEvidenceStrandInfo {
    std::uint32_t unmod = 0;
    std::uint32_t modified = 0;
    std::uint32_t no_snp = 0;
    std::uint32_t snp = 0;

    friend bool operator==(const MethylationEvidenceStrandInfo&, const MethylationEvidenceStrandInfo&) = default;
};

// "MethylationEvidenceStrandInfo { unmod: 1, modified: 2, no_snp: 3, snp: 0 }".
std::string debug_string(const MethylationEvidenceStrandInfo& info);

}  // namespace meltova::metrics

template <>
struct meltova::mpk::Codec<meltova::metrics::MethylationEvidenceStrandInfo> {
    using T = meltova::metrics::MethylationEvidenceStrandInfo;
    static constexpr std::string_view expecting = "struct MethylationEvidenceStrandInfo";
    static constexpr auto fields = std::make_tuple(mpk::field("unmod", &T::unmod), mpk::field("modified", &T::modified),
                                                   mpk::field("no_snp", &T::no_snp), mpk::field("snp", &T::snp));
};
