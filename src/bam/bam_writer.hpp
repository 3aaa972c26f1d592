#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bam/record_pool.hpp"
#include "bam/rewrite_mode.hpp"
#include "ordered_channel/part_channel.hpp"
#include "utils/hts_handles.hpp"
#include "utils/result.hpp"

namespace meltova::bam {

// Parts are grouped by segment number.
using RecordSender = ordered_channel::PartSender<RecordPart>;
using RecordReceiver = ordered_channel::PartReceiver<RecordPart>;

// The reads of the input that lie on no reference sequence (unmapped, without a position), which the writer copies
// after the placed ones, annotated as reads without call sites.
struct UnplacedReads {
    std::string bam_file;
    std::string fasta_file;
    RewriteMode mode = RewriteMode::Standard;
};

// How the writer writes: the BGZF compression threads htslib runs for it, the unplaced reads to copy, if any, and
// the pool that takes the written parts back, if any.
struct BamWriterSettings {
    std::size_t compression_threads = 3;
    std::optional<UnplacedReads> unplaced;
    std::shared_ptr<RecordPool> pool;
};

// The thread "bam-writer": opens the output BAM ("-" is standard output) with `header_text`, compression level 1
// and the settings' compression threads, writes the parts of the segments' records in segment and part order, counts
// the segments for the progress report, then copies the unplaced reads, and closes the file once every sender is gone.
// The file is written under a temporary name and renamed to `output` only once closed whole; at its first error, at a
// failed segment's mark, or when fewer than `segments` segments came, the thread ends and leaves nothing at `output`;
// ending drops the receiver, so that no sender waits for it.
//
// Ownership: owns the thread until `join`; destroying an unjoined handle detaches it, and it finishes once every
// sender is gone. Thread safety: the handle belongs to the thread that started it.
class BamWriterThread {
  public:
    BamWriterThread(BamWriterThread&&) noexcept = default;
    BamWriterThread& operator=(BamWriterThread&&) = delete;
    BamWriterThread(const BamWriterThread&) = delete;
    ~BamWriterThread();

    // Starts the thread. Errors: "failed to spawn BAM writer thread" over the system's error.
    static Result<BamWriterThread> start(RecordReceiver receiver, std::string header_text, std::string output,
                                         std::size_t segments, BamWriterSettings settings);

    // Waits for the thread. Errors: "Error in BAM writer thread" over the writer's report, or "BAM writer thread
    // panicked" with the bug-report note when an exception ended it.
    Status join() &&;

  private:
    struct Outcome;
    BamWriterThread(std::thread thread, std::shared_ptr<Outcome> outcome);

    std::thread thread_;
    std::shared_ptr<Outcome> outcome_;
};

}  // namespace meltova::bam
