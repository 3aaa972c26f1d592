#pragma once

#include <cstdint>

#include <htslib/sam.h>

#include "call/require_tags/tag_requirement.hpp"
#include "call/variant_calling/variant_calling_params.hpp"

namespace meltova::pileup {

// The record filter of a segment's pileup: SAM flag masks (with the pairing bits ignored in unpaired mode) and the
// required tags. A rejected record never enters the pileup engine, so it is not part of any column's depth.
//
// Thread safety: immutable; shares the tag list by reference count.
struct PileupReadFilter {
    // The pairing bits 0x1, 0x2, 0x20, 0x40 and 0x80 cleared.
    static constexpr std::uint16_t kUnpairedMask = 0xFF1C;

    require_tags::TagRequirement tag_requirement;
    std::uint16_t include_flags = 0;
    std::uint16_t exclude_flags = 0;
    bool unpaired = false;

    static PileupReadFilter create(const variant_calling::VariantCallingParams& params,
                                   require_tags::TagRequirement requirement);

    // Keeps a record that has every include bit, no exclude bit, and a required tag (when any are required).
    bool accepts(const bam1_t& record) const noexcept {
        std::uint16_t flags = record.core.flag;
        std::uint16_t include = include_flags;
        std::uint16_t exclude = exclude_flags;
        if (unpaired) {
            flags &= kUnpairedMask;
            include &= kUnpairedMask;
            exclude &= kUnpairedMask;
        }
        if ((include & ~flags) != 0) return false;
        if ((flags & exclude) != 0) return false;
        return tag_requirement.allows(record);
    }
};

}  // namespace meltova::pileup
