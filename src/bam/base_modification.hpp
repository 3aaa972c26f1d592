#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/container/small_vector.hpp>

#include "meltova-types/strand.hpp"
#include "utils/hts_handles.hpp"
#include "utils/result.hpp"

namespace meltova::bam {

// The sequence context of a cytosine.
enum class CytosineContext : std::uint8_t { CpG = 0, CHG = 1, CHH = 2 };

// One marked read position of a legacy rewrite: whether the read shows the converted base (T on OT, A on OB, which
// in TAPS means methylated) and the context of the call site.
struct ReadMark {
    bool converted = false;
    CytosineContext context = CytosineContext::CHH;
    friend bool operator==(ReadMark, ReadMark) = default;
};

// The marks of one read by read position; a later mark of the same position replaces an earlier one.
using ReadMarks = std::map<std::uint32_t, ReadMark>;

// Upper-case reference bases starting at the 0-based reference position `start`.
struct ContextWindow {
    std::uint64_t start = 0;
    std::vector<std::uint8_t> bases;
};

// The context of the cytosine at reference position `pos` read on `strand`: OT looks at pos + 1 and pos + 2 for G,
// OB at pos - 1 and pos - 2 for C. Bases outside the window count as N; `Unknown` is logged and answers CHH.
CytosineContext determine_context(std::uint32_t pos, types::Strand strand, const ContextWindow& window);

using SkipList = boost::container::small_vector<std::uint32_t, 10>;

// The MM skip counts of the modified `positions` among the occurrences of `base` (case-insensitive) in `letters`:
// the number of unmodified occurrences passed over before each modified one. Positions that are not occurrences
// are dropped.
//
//   letters ACCGTCAC, base C, positions {5, 1}: occurrences 1 2 5 7, ordinals 2 0 -> sorted 0 2 -> skips 0 1
SkipList calculate_mm_skips(std::string_view letters, char base, std::span<const std::uint32_t> positions);

// The MM/ML content of one read, in the orientation of the read as sequenced.
struct MethylatedPositions {
    SkipList skips;
    char base = 'C';
    types::Strand strand = types::Strand::Unknown;

    // Base C for OT, G for OB; an `Unknown` strand gives no skips.
    static MethylatedPositions make(types::Strand strand, std::string_view letters,
                                    std::span<const std::uint32_t> positions);
    // "C+m,0,1;" or "G-m,3;"; empty for an `Unknown` strand.
    std::string to_mod_string() const;
    // Adds MM and ML (255 per skip) when there are skips. Fails when the record already has either tag.
    Status apply_to_record(bam1_t* record) const;
};

// The legacy XR/XG/XM tags of one read.
struct XrTags {
    std::string xm;
    bool xr_ga = false;
    types::Strand xg_strand = types::Strand::OT;

    // XM holds one letter per read base: Z/X/H for a converted CpG/CHG/CHH mark, lower case for an unconverted one,
    // "." without a mark. XR is "GA" for reads other than the first in pair; XG is "GA" on OB (`Unknown` counts as
    // OT).
    static XrTags new_legacy(std::size_t length, types::Strand strand, bool first_in_pair, const ReadMarks& marks);
    // Adds XR, XG and XM in this order. Fails when the record already has one of them.
    Status apply_to_record(bam1_t* record) const;
};

}  // namespace meltova::bam
