#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <boost/container/small_vector.hpp>

#include "bed/writer/bed_sink.hpp"
#include "sequence/short_string.hpp"
#include "utils/result.hpp"

namespace meltova::bed {

// One row of the per-read BED: where a read aligns (0-based start, exclusive end), its alignment attributes, and
// the 0-based positions in the read of its bases at reference CpGs, sorted by what they show, and at de novo CpG
// calls, sorted by whether the call is methylated. Column 6, the orientation, is derived from `flag` (0x10 gives
// "-", else "+").
//
//   chr1  100  250  r1  60  +  300  150  99  3  1  12  40,77      ...
//
// Thread safety: a value type; built on a worker, moved to the writer.
struct PerRead {
    static constexpr std::string_view kHeader =
        "#chr\tstart\tend\tread_id\tmapq\torientation\tinsert_size\tread_length\tflag\tnum_cpg\tnum_mod\tmod_cpgs\t"
        "unmod_cpgs\tsnp_cpgs\tmod_denovos\tunmod_denovos";

    using CpgPositions = boost::container::small_vector<std::uint64_t, 24>;
    using DenovoPositions = boost::container::small_vector<std::uint64_t, 10>;

    sequence::ShortString chr;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::string read_id;
    std::uint8_t mapq = 0;
    std::uint64_t insert_size = 0;
    std::uint64_t read_length = 0;
    std::uint16_t flag = 0;
    std::uint16_t num_cpg = 0;  // positions in the three CpG lists together
    std::uint64_t num_mod = 0;  // positions in `mod_cpgs`
    CpgPositions mod_cpgs;
    CpgPositions unmod_cpgs;
    CpgPositions snp_cpgs;
    DenovoPositions mod_denovos;
    DenovoPositions unmod_denovos;

    // "+" or "-".
    std::string_view orientation() const noexcept { return (flag & 0x10U) != 0 ? "-" : "+"; }

    // Writes the 16 columns separated by tabs and "\n"; numbers in decimal. The first output failure is returned
    // unchanged and leaves the line partly written.
    Status write(BedSink& sink) const;

    friend bool operator==(const PerRead&, const PerRead&) = default;
};

// Writes the positions in decimal separated by ","; nothing for an empty list.
Status write_list(BedSink& sink, std::span<const std::uint64_t> positions);

}  // namespace meltova::bed
