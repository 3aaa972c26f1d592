#include "call_reads/reads_writer.hpp"

#include <optional>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "bed/writer/bed_writer.hpp"
#include "progress.hpp"
#include "utils/report_hook.hpp"
#include "utils/thread_name.hpp"

namespace meltova::call_reads {

Result<StagedOutput> write_reads(const PerReadParams& params, RowReceiver receiver, std::size_t segment_count) {
    auto writer = bed::BedWriter<SegmentRows>::open(params.bed_reads.bed, params.bed_reads.format()).with_context([&] {
        return "Failed to create BED writer for " + params.bed_reads.bed;
    });
    if (!writer.ok()) return std::move(writer).error().context("Failed to open BED file");
    ProgressTracker progress(segment_count);
    std::size_t received = 0;
    while (std::optional<SegmentRows> rows = receiver.recv()) {
        if (Status written = writer->write_record(*rows); !written.ok()) {
            return std::move(written).error().context("Failed to write BED record");
        }
        progress.segment_done();
        ++received;
    }
    // A failed run stops handing out segments: its output is dropped, not completed.
    if (received != segment_count) {
        return Report(fmt::format("only {} of {} segments were processed", received, segment_count))
            .context("Failed to complete the BED output");
    }
    return std::move(writer).value().finish().with_context([] { return "Failed to close BED writer"; });
}

struct ReadsWriterThread::Outcome {
    std::optional<Result<StagedOutput>> status;  // none when an exception ended the thread
};

ReadsWriterThread::ReadsWriterThread(std::thread thread, std::shared_ptr<Outcome> outcome)
    : thread_(std::move(thread)), outcome_(std::move(outcome)) {}

ReadsWriterThread::~ReadsWriterThread() {
    if (thread_.joinable()) thread_.detach();
}

Result<ReadsWriterThread> ReadsWriterThread::start(PerReadParams params, RowReceiver receiver,
                                                   std::size_t segment_count) {
    auto outcome = std::make_shared<Outcome>();
    try {
        std::thread thread(
            [params = std::move(params), receiver = std::move(receiver), segment_count, outcome]() mutable {
                set_current_thread_name("writer");
                try {
                    outcome->status = write_reads(params, std::move(receiver), segment_count);
                } catch (...) {
                    report_uncaught_exception("the writer thread");
                }
            });
        return ReadsWriterThread(std::move(thread), std::move(outcome));
    } catch (const std::system_error& error) {
        return Report(error.what()).context("Failed to spawn writer thread");
    }
}

Result<StagedOutput> ReadsWriterThread::join() && {
    thread_.join();
    if (!outcome_->status) {
        return Report("the writer thread ended with an exception").context("Failed to join writer thread");
    }
    return std::move(*outcome_->status).context("writer thread error");
}

}  // namespace meltova::call_reads
