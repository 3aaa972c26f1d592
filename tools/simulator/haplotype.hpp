#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "variant_planter.hpp"

namespace meltova::sim {

// One haplotype of the sample: the reference with the variants that carry a non-REF allele on it, and the
// alignment of its bases to the reference as a list of segments.
//
//   ref   A C G T - - A C G T T A        variants: insertion of "GG" after ref 3, deletion of ref 7
//   hap   A C G T G G A C G - T A
//   segments: match hap[0,4) = ref[0,4), insert hap[4,6) before ref 4, match hap[6,9) = ref[4,7),
//             match hap[9,11) = ref[8,10)
//
// Positions are 0-based, ends exclusive. Thread safety: immutable after construction, shared by all threads.
class Haplotype {
  public:
    struct Segment {
        std::int64_t hap_start = 0;
        std::int64_t ref_start = 0;  // for an insertion: the reference position of the base after it
        std::int64_t length = 0;
        bool inserted = false;
    };

    // The alignment of a stretch of the haplotype: the reference position of its first aligned base and BAM
    // CIGAR operations; inserted bases at either end become soft clips.
    struct Alignment {
        std::int64_t ref_start = 0;
        std::int64_t ref_end = 0;
        std::vector<std::uint32_t> cigar;
    };

    Haplotype(const std::string& ref, const std::vector<Variant>& variants, int index);

    const std::string& seq() const { return seq_; }
    std::int64_t size() const { return static_cast<std::int64_t>(seq_.size()); }
    const std::vector<Segment>& segments() const { return segments_; }

    // The first haplotype position whose reference position is `ref_pos` or later.
    std::int64_t to_hap(std::int64_t ref_pos) const;
    // The reference position of a haplotype base; none for inserted bases.
    std::optional<std::int64_t> to_ref(std::int64_t hap_pos) const;
    // The reference position of a haplotype base, or for an inserted base that of the reference base after the
    // insertion.
    std::int64_t ref_anchor(std::int64_t hap_pos) const;
    // Aligns hap[start, end) to the reference into `out` (its CIGAR vector is reused); false when the stretch lies
    // entirely inside an insertion.
    bool align(std::int64_t start, std::int64_t end, Alignment& out) const;

  private:
    std::size_t segment_at(std::int64_t hap_pos) const;
    void add_match(std::int64_t ref_start, std::int64_t length);

    std::string seq_;
    std::vector<Segment> segments_;
};

}  // namespace meltova::sim
