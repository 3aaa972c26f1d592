#pragma once

#include <memory>
#include <span>
#include <string>
#include <thread>

#include "call/call_params.hpp"
#include "call/writer/call_writer.hpp"
#include "sequence/chunk_region.hpp"
#include "utils/result.hpp"

namespace meltova::call {

// The thread "writer" of a `call` run, running `CallWriter::run` on its outputs.
//
//   auto [sender, receiver] = ordered_channel::part_channel<RecordPart>(max_bytes);
//   auto pool = std::make_shared<RecordPool>(workers, 64);
//   MELTOVA_TRY_ASSIGN(WriterThread writer, writer_thread(params, segments, arguments, std::move(receiver), pool));
//   ... workers send each segment's records in parts grouped by its number, then every copy of `sender` is dropped
//   MELTOVA_TRY(std::move(writer).join());
//
// Ownership: owns the thread until `join`; destroying an unjoined handle detaches the thread, which finishes its
// outputs once every sender is gone. Thread safety: the handle belongs to the thread that started the writer.
class WriterThread {
  public:
    WriterThread(WriterThread&&) noexcept = default;
    WriterThread& operator=(WriterThread&&) = delete;
    WriterThread(const WriterThread&) = delete;
    ~WriterThread();

    // Waits for the thread to end. Errors: "Error in writer thread" over the writer's report, or "Writer thread
    // crashed" with the bug-report note when an exception ended the thread (its fault report is already written).
    Status join() &&;

  private:
    struct Outcome;

    WriterThread(std::thread thread, std::shared_ptr<Outcome> outcome);

    friend Result<WriterThread> writer_thread(const CallParams& params, std::span<const sequence::ChunkRegion> segments,
                                              std::span<const std::string> arguments, RecordReceiver receiver,
                                              std::shared_ptr<RecordPool> recycled);

    std::thread thread_;
    std::shared_ptr<Outcome> outcome_;  // written by the thread, read after the join
};

// Opens the outputs and writes their headers on the calling thread (`CallWriter::open`), then starts the thread
// "writer" that receives the segments' parts from `receiver` and writes them, handing each written part's vector back
// to its worker in `recycled` when there is one. `params` and `segments` are not referenced
// after the return. Errors, before any thread exists: "VCF writer error" over the failure of `CallWriter::open`, or
// over "Failed to spawn VCF writer thread" and the system's error.
Result<WriterThread> writer_thread(const CallParams& params, std::span<const sequence::ChunkRegion> segments,
                                   std::span<const std::string> arguments, RecordReceiver receiver,
                                   std::shared_ptr<RecordPool> recycled = nullptr);

}  // namespace meltova::call
