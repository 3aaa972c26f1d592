/*
 * Runs CallWriter::run on a thread of its own and hands its status back. The thread stores that
 * status in an Outcome it shares with the handle, and join reads it once the thread has ended. An
 * Outcome without a status means an exception escaped run.
 */
#include "call/writer/writer_thread.hpp"

#include <optional>
#include <system_error>
#include <utility>

#include "utils/report_hook.hpp"
#include "utils/thread_name.hpp"

namespace meltova::call {

struct WriterThread::Outcome {
    std::optional<Status> status;  // none when an exception ended the thread
};

WriterThread::WriterThread(std::thread thread, std::shared_ptr<Outcome> outcome)
    : thread_(std::move(thread)), outcome_(std::move(outcome)) {}

WriterThread::~WriterThread() {
    // The detached thread keeps its own shared_ptr to the Outcome, so it never writes into freed
    // memory.
    if (thread_.joinable()) thread_.detach();
}

Status WriterThread::join() && {
    thread_.join();
    if (!outcome_->status) return Report("Writer thread crashed").note(bug_report_note());
    return std::move(*outcome_->status).context("Error in writer thread");
}

Result<WriterThread> writer_thread(const CallParams& params, std::span<const sequence::ChunkRegion> segments,
                                   std::span<const std::string> arguments, RecordReceiver receiver,
                                   std::shared_ptr<RecordPool> recycled) {
    auto opened = CallWriter::open(params, segments, arguments);
    if (!opened.ok()) return std::move(opened).error().context("VCF writer error");
    auto outcome = std::make_shared<WriterThread::Outcome>();
    try {
        // The std::thread constructor throws std::system_error when the system cannot start a
        // thread; the catch below turns that into a report.
        std::thread thread([writer = std::move(opened).value(), receiver = std::move(receiver), outcome,
                            recycled = std::move(recycled)]() mutable {
            set_current_thread_name("writer");
            try {
                // The status is set only when run returns; a throw leaves it empty for join to
                // report as a crash.
                outcome->status = std::move(writer).run(std::move(receiver), recycled.get());
            } catch (...) {
                report_uncaught_exception("the writer thread");
            }
        });
        return WriterThread(std::move(thread), std::move(outcome));
    } catch (const std::system_error& error) {
        return Report(error.what()).context("Failed to spawn VCF writer thread").context("VCF writer error");
    }
}

}  // namespace meltova::call
