#include "call/worker/segment_worker.hpp"

#include <fmt/format.h>

#include "call/pileup/simple_reads.hpp"
#include "call/process/pileups/get_pileups.hpp"
#include "call/process/segment_stages/process_region.hpp"
#include "sequence/readers.hpp"
#include "sequence/region.hpp"
#include "utils/logging.hpp"

namespace meltova::call {

namespace {

constexpr std::string_view kLogTarget = "meltova::call";

constexpr std::size_t kGpuBatchSize = 40000;

// What a worker thread keeps across its segments.
struct WorkerState {
    explicit WorkerState(const sequence::ReaderParams& params) : readers(params) {}

    sequence::ThreadReaders readers;
    std::optional<meltova::ml::GpuMeltovaModel> gpu_forks;
    bool gpu_forked = false;
    process::SegmentScratch scratch;
};

Result<meltova::ml::GpuMeltovaModel> fork_all(const meltova::ml::GpuMeltovaModel& shared) {
    MELTOVA_TRY_ASSIGN(grovekit::GpuForest cpg, shared.cpg.fork(kGpuBatchSize));
    MELTOVA_TRY_ASSIGN(grovekit::GpuForest denovo, shared.denovo.fork(kGpuBatchSize));
    MELTOVA_TRY_ASSIGN(grovekit::GpuForest others, shared.others.fork(kGpuBatchSize));
    return meltova::ml::GpuMeltovaModel{std::move(cpg), std::move(denovo), std::move(others)};
}

// Gives the thread its own forks of the three GPU forests, once. A thread whose forks fail scores on the CPU.
void fork_gpu_forests(WorkerState& state, const meltova::ml::MachineLearning& model) {
    if (state.gpu_forked || !model.gpu) return;
    state.gpu_forked = true;
    auto forks = fork_all(*model.gpu);
    if (!forks.ok()) {
        MELTOVA_WARN("Failed to fork the GPU forests, scoring on the CPU", log::kv("error", forks.error().one_line()));
        return;
    }
    state.gpu_forks.emplace(std::move(forks).value());
}

// The output of one segment, handed to the writer in parts of `kRecordsPerPart` records as they come. Each part's
// vector comes from the worker's slot of the pool, and its weight is the memory it holds: the vector's room and the
// reads of its records.
class SegmentParts final : public process::RecordSink {
  public:
    SegmentParts(RecordSender& sender, RecordPool& pool, std::size_t worker, std::size_t segment)
        : sender_(sender), pool_(pool), worker_(worker), segment_(segment) {}

    void add(metrics::PileupMetrics&& record) override {
        if (closed_) return;
        if (part_.capacity() == 0) {
            part_ = pool_.take(worker_);
            part_.reserve(kRecordsPerPart);
            weight_ = part_.capacity() * sizeof(metrics::PileupMetrics);
        }
        weight_ += record.pileup.reads.size() * sizeof(pileup::SimpleRead);
        part_.push_back(std::move(record));
        if (part_.size() == kRecordsPerPart) send(false, false);
    }

    // The segment's reads that reach past the end of their sequence, sent with the last part.
    void count_past_end(std::uint64_t reads) noexcept { past_end_ = reads; }
    // Sends what is left as the segment's last part; false when the writer has gone.
    bool finish() { return send(true, false); }
    // Sends the mark of a failed segment in place of what is left.
    void fail() {
        part_.clear();
        static_cast<void>(send(true, true));
    }

  private:
    bool send(bool last, bool failed) {
        if (closed_) return false;
        const ordered_channel::PartKey key{segment_, next_part_++, last};
        closed_ = !sender_.send(key, RecordPart{std::move(part_), worker_, failed, last ? past_end_ : 0}, weight_);
        part_ = {};
        weight_ = 0;
        return !closed_;
    }

    RecordSender& sender_;
    RecordPool& pool_;
    const std::size_t worker_;
    const std::size_t segment_;
    std::size_t next_part_ = 0;
    SegmentRecords part_;
    std::size_t weight_ = 0;
    std::uint64_t past_end_ = 0;
    bool closed_ = false;  // the writer has gone: the rest is dropped
};

// One segment from fetch to send. A segment that fails fails the run: its parts end with the failure mark, so that
// the writer stops there instead of waiting for the rest. A writer that has gone stops the run; it reports its own
// error when it is joined.
void process_segment(WorkerState& state, SegmentRun& run, RecordSender& sender, RecordPool& pool, std::size_t worker,
                     const SegmentRun::Item& item) {
    MELTOVA_SPAN(Info, "process_region_wrapper", log::kv("region", sequence::to_string(item.segment->region)));
    const CallParams& params = run.params();
    SegmentParts parts(sender, pool, worker, item.number);
    Status processed = [&]() -> Status {
        fork_gpu_forests(state, run.model());
        auto readers = state.readers.get();
        if (!readers.ok()) return std::move(readers).error().context("Failed to open readers in worker thread");
        MELTOVA_TRY_ASSIGN(
            process::SegmentPileups pileups,
            process::get_pileups(**readers, *item.segment, params.variant_calling, params.require_tags.requirement()));
        const sequence::ReadStarts own = sequence::own_read_starts(*item.segment);
        (*readers)->bam.count_past_end(own.from, own.to);
        MELTOVA_TRY(
            process::process_region(std::move(pileups), params, run.model(), state.gpu_forks, state.scratch, parts));
        parts.count_past_end((*readers)->bam.past_end());
        return success();
    }();
    if (!processed.ok()) {
        run.fail(std::move(processed).error().context(fmt::format("Failed to process segment {} of {}",
                                                                  sequence::to_string(item.segment->region),
                                                                  sequence::quoted_path(params.segments.bam_file))));
        parts.fail();
        return;
    }
    if (!parts.finish()) run.stop();
}

}  // namespace

std::optional<SegmentRun::Item> SegmentRun::next_segment() {
    const std::lock_guard lock(mutex_);
    if (stopped() || cursor_ >= segments_.size()) return std::nullopt;
    const std::size_t number = cursor_++;
    return Item{number, &segments_[number]};
}

void SegmentRun::stop() noexcept { stop_.store(true, std::memory_order_release); }

void SegmentRun::fail(Report error) {
    const std::lock_guard lock(mutex_);
    if (!error_) error_ = std::move(error);
    stop_.store(true, std::memory_order_release);
}

Status SegmentRun::outcome() && {
    if (error_) return std::move(*error_);
    return success();
}

void run_worker(SegmentRun& run, RecordSender sender, RecordPool& pool, std::size_t worker) {
    WorkerState state(run.params().segments);
    while (const std::optional<SegmentRun::Item> item = run.next_segment()) {
        process_segment(state, run, sender, pool, worker, *item);
    }
}

}  // namespace meltova::call
