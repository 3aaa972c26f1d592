#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

#include "utils/hts_handles.hpp"

namespace meltova::bam {

// One part of a segment's records in output order: the first `count` of `records`; the records after them are
// spare ones kept for reuse. A part marked `failed` carries no records: its segment failed (the error goes to the
// run, not to the writer).
struct RecordPart {
    std::vector<hts::Bam1Ptr> records;
    std::size_t count = 0;
    bool failed = false;
    std::uint64_t past_end = 0;  // on a segment's last part: its reads that reach past the end of their sequence
};

// Written parts kept for the workers to fill again, so that the records and their data buffers are reused instead
// of allocated per read. The memory they hold then follows the parts in flight, which the channel to the writer
// bounds, rather than growing in every thread that once allocated records.
//
// Thread safety: any thread.
class RecordPool {
  public:
    // A part to fill, emptied (its records stay as spares): a written one, or a new one without records.
    RecordPart take();
    // Keeps a written part for reuse.
    void give(RecordPart part);

  private:
    std::mutex mutex_;
    std::vector<RecordPart> parts_;
};

}  // namespace meltova::bam
