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
// compressed into whole blocks as they come.
//
//   chr1\t100\t250\tr1\t60\t+\t300\t150\t99\t3\t1\t12\t40,77\t\t\t\n   one `append` per read
//
// Thread safety: a value type; built on a worker, moved to the writer.
class PerReadLines {
  public:
    // No lines (what a segment that fails or sends nothing leaves).
    PerReadLines() = default;
    // No lines yet, of rows of `contig`; `compress`: the output is BGZF.
    PerReadLines(const sequence::ShortString& contig, bool compress);

    // Adds the row's line, the same bytes as `bed::PerRead::write`. Fails when htslib cannot compress a block.
    Status append(const bed::PerRead& row);
    // Compresses the lines of the last block.
    Status finish() { return part_.finish(); }

    const sequence::ShortString& contig() const noexcept { return contig_; }
    const bgzf::TextPart& part() const noexcept { return part_; }
    // The lines appended.
    std::uint64_t rows() const noexcept { return part_.entries().size(); }
    // The memory the part holds.
    std::size_t held_bytes() const noexcept { return part_.held_bytes(); }

  private:
    sequence::ShortString contig_;
    bgzf::TextPart part_;
};

}  // namespace meltova::call_reads
