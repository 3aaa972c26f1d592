#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "bed/reader/meltova_bed_reader.hpp"
#include "call_reads/per_read_lines.hpp"
#include "call_reads/per_read_params.hpp"
#include "call_reads/process_region.hpp"
#include "ordered_channel/segment_pipeline.hpp"
#include "sequence/chunk_region.hpp"
#include "sequence/readers.hpp"

namespace meltova::call_reads {

// What the workers of a run count across segments: the rows sent, the reads skipped for a stored sequence longer
// than `--max-read-length`, and the reads that reach past the end of their sequence.
//
// Thread safety: updated by every worker, read by the driver after they have ended.
struct ReadTally {
    std::atomic<std::uint64_t> rows{0};
    std::atomic<std::uint64_t> too_long{0};
    std::atomic<std::uint64_t> past_end{0};
};

// The worker of one `per-read` thread: reads each segment it is given through its `RegionReads`, formats the rows
// into a part it filled before, once written, and sends them as the segment's one part, with the bytes it holds as
// its weight; the rows and the skipped reads are added to the tally. The parts come compressed as `compression`
// has it (see `bgzf::part_compression`). It opens its inputs on its first segment, the readers and, with `--calls`,
// the calls BED, and keeps them for its life.
//
// Thread safety: belongs to one worker thread; the parameters are shared read-only.
class ReadsWorker {
  public:
    ReadsWorker(const PerReadParams& params, ReadTally& tally, bgzf::TextPart::Compression compression)
        : params_(params), tally_(tally), reads_(params), compression_(compression) {}

    // Errors: "Failed to open readers in worker thread" or "Failed to open calls BED file" over the cause, or the
    // failure of the segment's reads.
    Status run(const sequence::ChunkRegion& segment, ordered_channel::PartOut<PerReadLines>& out);

  private:
    Result<sequence::Readers*> open_inputs();

    const PerReadParams& params_;
    ReadTally& tally_;
    RegionReads reads_;
    std::optional<sequence::Readers> readers_;
    std::optional<bed::MeltovaBedReader> calls_;
    bgzf::TextPart::Compression compression_;  // of the rows' parts
};

}  // namespace meltova::call_reads
