#pragma once

#include <cstdint>
#include <string_view>

#include "bed/per_read/per_read.hpp"
#include "io/bgzf/text_part.hpp"
#include "sequence/short_string.hpp"
#include "utils/result.hpp"

namespace meltova::call_reads {

// The rows of one segment as per-read BED lines, formatted by the worker that read them; the channel item of
// `per-read`, which its writer writes whole (`bed::BedWriter::write_part`). For a BGZF output the lines are
// compressed into whole blocks, as they come or by the writer (`bgzf::TextPart::Compression`).
//
//   chr1\t100\t250\tr1\t60\t+\t300\t150\t99\t3\t1\t12\t40,77\t\t\t\n   one `append` per read
//
// Thread safety: a value type; built on a worker, moved to the writer.
class PerReadLines {
  public:
    // Empties the lines, keeping their room, for rows of `contig`.
    void start(const sequence::ShortString& contig, bgzf::TextPart::Compression compression) noexcept;

    // Adds the row's line, the same bytes as `bed::PerRead::write`. Fails when htslib cannot compress a block.
    Status append(const bed::PerRead& row);
    // The worker's end of the lines (see `bgzf::TextPart::end_filling`).
    Status finish() { return part_.end_filling(); }

    const sequence::ShortString& contig() const noexcept { return contig_; }
    bgzf::TextPart& part() noexcept { return part_; }
    // The lines appended.
    std::uint64_t rows() const noexcept { return part_.entries().size(); }
    // The memory the part holds.
    std::size_t held_bytes() const noexcept { return part_.held_bytes(); }

  private:
    sequence::ShortString contig_;
    bgzf::TextPart part_;
};

}  // namespace meltova::call_reads
