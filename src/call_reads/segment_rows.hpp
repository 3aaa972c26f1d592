#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "bed/per_read/per_read.hpp"
#include "bed/writer/bed_sink.hpp"
#include "utils/result.hpp"

namespace meltova::call_reads {

// The rows of one segment as per-read BED lines, formatted by the worker that read them; the channel item of
// `per-read` and the row kind its writer writes whole.
//
//   chr1\t100\t250\tr1\t60\t+\t300\t150\t99\t3\t1\t12\t40,77\t\t\t\n   one `append` per read
//
// Thread safety: a value type; built on a worker, moved to the writer.
struct SegmentRows {
    static constexpr std::string_view kHeader = bed::PerRead::kHeader;

    std::string text;
    std::uint64_t rows = 0;

    // Adds the row's line, the same bytes as `bed::PerRead::write`.
    void append(const bed::PerRead& row);

    // Writes the lines; an output failure is returned unchanged.
    Status write(bed::BedSink& sink) const { return sink.write(text); }
};

}  // namespace meltova::call_reads
