#pragma once

#include <cstddef>
#include <memory>
#include <thread>

#include "call_reads/per_read_params.hpp"
#include "call_reads/segment_worker.hpp"
#include "utils/result.hpp"
#include "utils/staged_output.hpp"

namespace meltova::call_reads {

// The writer of a `per-read` run: opens the per-read BED (header line first), writes the rows of each segment as
// `receiver` hands them over in segment order, counts each segment for progress, and closes the file (a BGZF
// regular file gets its tabix index), which the caller commits once its own checks passed. Returns on the first
// failure, dropping the receiver so that later sends fail, and
// the output, which leaves nothing at its path; so does a channel that closed before `segment_count` segments came.
// Errors: "Failed to open BED file", "Failed to write BED record", "Failed to complete the BED output", "Failed to
// close BED writer", each over its cause.
//
// Thread safety: runs on one thread; `params` is read only.
Result<StagedOutput> write_reads(const PerReadParams& params, RowReceiver receiver, std::size_t segment_count);

// The thread "writer" running `write_reads` on its own copy of the parameters.
//
//   MELTOVA_TRY_ASSIGN(ReadsWriterThread writer, ReadsWriterThread::start(params, std::move(receiver), count));
//   ... workers send every segment, then every sender is dropped ...
//   MELTOVA_TRY_ASSIGN(StagedOutput output, std::move(writer).join());
//   MELTOVA_TRY(output.commit());
//
// Ownership: owns the thread until `join`; destroying an unjoined handle detaches the thread, which finishes once
// every sender is gone. Thread safety: the handle belongs to the thread that started the writer.
class ReadsWriterThread {
  public:
    ReadsWriterThread(ReadsWriterThread&&) noexcept = default;
    ReadsWriterThread& operator=(ReadsWriterThread&&) = delete;
    ReadsWriterThread(const ReadsWriterThread&) = delete;
    ~ReadsWriterThread();

    // Errors: "Failed to spawn writer thread" over the system's error.
    static Result<ReadsWriterThread> start(PerReadParams params, RowReceiver receiver, std::size_t segment_count);

    // Waits for the thread; the closed output is the caller's to commit. Errors: "writer thread error" over the
    // writer's report, or "Failed to join writer thread" when an exception ended the thread (its fault report is
    // already written).
    Result<StagedOutput> join() &&;

  private:
    struct Outcome;

    ReadsWriterThread(std::thread thread, std::shared_ptr<Outcome> outcome);

    std::thread thread_;
    std::shared_ptr<Outcome> outcome_;  // written by the thread, read after the join
};

}  // namespace meltova::call_reads
