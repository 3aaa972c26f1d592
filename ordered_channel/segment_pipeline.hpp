#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "ordered_channel/part_channel.hpp"
#include "ordered_channel/part_recycler.hpp"
#include "ordered_channel/segment_cursor.hpp"
#include "ordered_channel/thread_group.hpp"
#include "progress.hpp"
#include "utils/report_hook.hpp"
#include "utils/result.hpp"

namespace meltova::ordered_channel {

// How a segment run is laid out: its worker threads, named `worker_prefix` and the index from 0; what the finished
// parts waiting for the writer may weigh besides the part in turn (bytes, by the weights the workers give); how many
// written parts each worker keeps for reuse (none: the writer frees them); the writer's thread, or none for the
// calling thread; and the contexts put over a failed segment's report and over the writer's.
struct PipelineShape {
    std::size_t workers = 1;
    std::size_t waiting_bytes = 0;
    std::size_t kept_parts = 0;
    std::string worker_prefix = "worker-";
    std::optional<std::string> writer_thread = "writer";
    std::string failure_context;  // empty: none
    std::string writer_context;   // empty: none
};

namespace detail {

// The channel item: a part, the worker whose slot takes it back, or the mark of a failed segment.
template <class Part>
struct PipelineItem {
    Part part{};
    std::size_t worker = 0;
    bool failed = false;
};

template <class Part>
struct PipelineState {
    PipelineState(std::size_t segments, const PipelineShape& shape)
        : cursor(segments), recycler(shape.workers, shape.kept_parts) {}

    SegmentCursor cursor;
    PartRecycler<Part> recycler;
};

}  // namespace detail

// A worker's end of the run for one segment: the segment's number, parts to refill, and the sends of its parts in
// order. A segment with no part marked last gets an empty last part when its worker returns.
//
// Thread safety: belongs to the worker thread.
template <class Part>
class PartOut {
  public:
    std::size_t segment() const noexcept { return segment_; }

    // A written part as the writer left it (clear it): one this worker filled when it has one back, else another
    // worker's; or a new one.
    Part take() { return state_.recycler.take(worker_); }

    // Hands the segment's next part over, of `bytes` (its weight against the run's bound), the last one if `last`.
    // Blocks while the part is not in turn and the parts waiting leave no room. False, with the part dropped, once
    // the writer has ended: the rest of the segment is not wanted.
    [[nodiscard]] bool send(Part part, std::size_t bytes, bool last = false) {
        if (closed_ || last_sent_) return false;
        last_sent_ = last;
        closed_ = !sender_.send({segment_, next_part_++, last}, {std::move(part), worker_, false}, bytes);
        return !closed_;
    }

    PartOut(PartSender<detail::PipelineItem<Part>>& sender, detail::PipelineState<Part>& state, std::size_t worker,
            std::size_t segment)
        : sender_(sender), state_(state), worker_(worker), segment_(segment) {}

    // Ends the segment with an empty last part unless it has one; false once the writer has ended.
    bool finish() { return last_sent_ ? !closed_ : send(Part{}, 0, true); }
    // Ends the segment with the failure mark, which stops the writer there.
    void fail() {
        if (closed_ || last_sent_) return;
        last_sent_ = true;
        static_cast<void>(sender_.send({segment_, next_part_++, true}, {Part{}, worker_, true}, 0));
    }

  private:
    PartSender<detail::PipelineItem<Part>>& sender_;
    detail::PipelineState<Part>& state_;
    const std::size_t worker_;
    const std::size_t segment_;
    std::size_t next_part_ = 0;
    bool last_sent_ = false;
    bool closed_ = false;
};

// The writer's end of the run: the parts in segment and part order. Each call to `next` hands the previous part back
// to its worker and, after the last part of a segment, counts the segment for the progress report.
//
// Thread safety: belongs to the writer's thread.
template <class Part>
class PartStream {
  public:
    PartStream(PartReceiver<detail::PipelineItem<Part>> receiver, detail::PipelineState<Part>& state,
               std::size_t segments)
        : receiver_(std::move(receiver)), state_(state), progress_(segments), segments_(segments) {}

    // The next part, valid until the next call; none once every segment was handed over, or at a failed segment.
    Part* next() {
        if (current_) {
            if (current_->key.last) {
                progress_.segment_done();
                ++done_;
            }
            state_.recycler.give_back(current_->value.worker, std::move(current_->value.part));
            current_.reset();
        }
        if (ended_) return nullptr;
        current_ = receiver_.recv();
        if (!current_ || current_->value.failed) {
            ended_ = true;
            current_.reset();
            return nullptr;
        }
        return &current_->value.part;
    }

    // Where the part `next` returned belongs.
    const PartKey& key() const noexcept { return current_->key; }

    // Success once every segment was handed over whole; otherwise the run failed, and the outputs must not be
    // completed. Errors: "only {} of {} segments were processed".
    Status complete() const {
        if (done_ == segments_) return success();
        return Report(fmt::format("only {} of {} segments were processed", done_, segments_));
    }

  private:
    PartReceiver<detail::PipelineItem<Part>> receiver_;
    detail::PipelineState<Part>& state_;
    ProgressTracker progress_;
    std::optional<ordered_channel::Part<detail::PipelineItem<Part>>> current_;
    std::size_t segments_;
    std::size_t done_ = 0;
    bool ended_ = false;
};

// Runs `segments` on the shape's worker threads and hands their parts to one writer in segment order, the one
// shape of `call`, `per-read`, `bam` and `ml train`:
//
//   Status run = run_segments<Records>(segments, shape,
//       [](const Segment& s) { return "Failed to process segment " + name(s); },   // context of a failed segment
//       [&](std::size_t index) -> Result<Worker> { return Worker(...); },          // on each worker thread
//       [&](PartStream<Records>& parts) { while (Records* r = parts.next()) ...; return close(); });
//
// Each worker thread (no more than there are segments, and at least one) makes its worker (`make_worker(index)`),
// then takes segment numbers one at a time in list order and calls `worker.run(segment, out)`, which sends the
// segment's parts through `out`. The writer (`write(parts)`) runs on its own thread, or on the calling thread when
// the shape names none, and receives the parts in segment and part order; it must complete its outputs only when
// `PartStream::complete` succeeds.
//
// The first failure stops the run: a failed segment (its report under `failure_text(segment)`, the lowest-numbered
// failure wins), or a worker that cannot start ("Failed to create the worker thread pool"); no segment is handed out
// after it, and the writer's stream ends at the failed segment. Either is returned under the shape's failure
// context. A writer that ends early (its report under the shape's writer context) makes the workers' sends fail,
// which stops the run too. Every thread is joined before the return, on every way out.
//
// Thread safety: `failure_text` and `make_worker` are called on the worker threads, concurrently.
template <class Part, class Segment, class FailureText, class MakeWorker, class Write>
Status run_segments(std::span<const Segment> segments, const PipelineShape& shape, const FailureText& failure_text,
                    const MakeWorker& make_worker, Write&& write) {
    using Item = detail::PipelineItem<Part>;
    const auto with_context = [](Report error, const std::string& context) {
        if (!context.empty()) error.context(context);
        return error;
    };
    detail::PipelineState<Part> state(segments.size(), shape);
    std::optional<Status> written;
    ThreadGroup threads;
    auto [sender, receiver] = part_channel<Item>(shape.waiting_bytes);
    const auto run_writer = [&](PartReceiver<Item> parts) {
        PartStream<Part> stream(std::move(parts), state, segments.size());
        written = write(stream);
    };
    if (shape.writer_thread) {
        Status started = threads.start(*shape.writer_thread, [&, parts = std::move(receiver)]() mutable {
            try {
                run_writer(std::move(parts));
            } catch (...) {
                report_uncaught_exception("the writer thread");
            }
        });
        if (!started.ok()) {
            return with_context(
                std::move(started).error().context(fmt::format("Failed to spawn the {} thread", *shape.writer_thread)),
                shape.writer_context);
        }
    }
    {
        // The workers hold the only senders from here on, so that the writer sees the channel close once they end.
        const PartSender<Item> senders = std::move(sender);
        // A worker past the number of segments would find none to take.
        const std::size_t workers = std::min(shape.workers, std::max<std::size_t>(segments.size(), 1));
        for (std::size_t index = 0; index < workers; ++index) {
            Status started = threads.start(fmt::format("{}{}", shape.worker_prefix, index), [&, index,
                                                                                             out = senders]() mutable {
                auto worker = make_worker(index);
                if (!worker.ok()) {
                    state.cursor.fail_to_start(
                        std::move(worker).error().context("Failed to create the worker thread pool"));
                    return;
                }
                while (const std::optional<std::size_t> number = state.cursor.next()) {
                    PartOut<Part> parts(out, state, index, *number);
                    Status done = worker->run(segments[*number], parts);
                    if (!done.ok()) {
                        state.cursor.fail(*number, std::move(done).error().context(failure_text(segments[*number])));
                        parts.fail();
                        return;
                    }
                    if (!parts.finish()) {
                        state.cursor.stop();
                        return;
                    }
                }
            });
            if (!started.ok()) {
                state.cursor.fail_to_start(
                    std::move(started).error().context("Failed to create the worker thread pool"));
                break;
            }
        }
    }
    if (!shape.writer_thread) run_writer(std::move(receiver));
    threads.join();
    if (std::optional<Report> failure = state.cursor.take_failure()) {
        return with_context(std::move(*failure), shape.failure_context);
    }
    if (!written) {
        return with_context(Report("the writer thread ended with an exception").note(bug_report_note()),
                            shape.writer_context);
    }
    if (!written->ok()) return with_context(std::move(*written).error(), shape.writer_context);
    return success();
}

}  // namespace meltova::ordered_channel
