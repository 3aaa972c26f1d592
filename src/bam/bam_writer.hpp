#pragma once

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ordered_channel/receiver.hpp"
#include "utils/hts_handles.hpp"
#include "utils/result.hpp"

namespace meltova::bam {

// The records of one segment, in output order.
using SegmentRecords = std::vector<hts::Bam1Ptr>;
using RecordSender = ordered_channel::Sender<SegmentRecords>;
using RecordReceiver = ordered_channel::Receiver<SegmentRecords>;

// The thread "bam-writer": opens the output BAM ("-" is standard output) with `header_text`, compression level 1
// and 3 compression threads, writes each segment's records in segment order, counts the segments for the progress
// report and closes the file once every sender is gone. The file is written under a temporary name and renamed to
// `output` only once closed whole; at its first error, or when fewer than `segments` segments came, the thread ends
// and leaves nothing at `output`.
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
                                         std::size_t segments);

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
