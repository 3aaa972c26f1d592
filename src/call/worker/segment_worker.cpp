#include "call/worker/segment_worker.hpp"

#include <fmt/format.h>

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

// One segment from fetch to send. A segment that fails fails the run: its records are not sent.
Status process_region_wrapper(WorkerState& state, const SegmentRun& run, RecordSender& sender, RecordPool& recycled,
                              const SegmentRun::Item& item) {
    MELTOVA_SPAN(Info, "process_region_wrapper", log::kv("region", sequence::to_string(item.segment->region)));
    const CallParams& params = run.params();
    fork_gpu_forests(state, run.model());
    auto readers = state.readers.get();
    if (!readers.ok()) return std::move(readers).error().context("Failed to open readers in worker thread");
    auto records = [&]() -> Result<SegmentRecords> {
        MELTOVA_TRY_ASSIGN(
            process::SegmentPileups pileups,
            process::get_pileups(**readers, *item.segment, params.variant_calling, params.require_tags.requirement()));
        state.scratch.records = recycled.take();
        return process::process_region(std::move(pileups), params, run.model(), state.gpu_forks, state.scratch);
    }();
    if (!records.ok()) {
        return std::move(records).error().context(fmt::format("Failed to process segment {} of {}",
                                                              sequence::to_string(item.segment->region),
                                                              sequence::quoted_path(params.segments.bam_file)));
    }
    // A failed send means the writer has ended; it reports its own error when it is joined.
    const std::size_t bytes = records->size() * sizeof(metrics::PileupMetrics);
    static_cast<void>(sender.send({item.number, std::move(records).value()}, bytes));
    return success();
}

}  // namespace

std::optional<SegmentRun::Item> SegmentRun::next_segment() {
    const std::lock_guard lock(mutex_);
    if (stopped() || cursor_ >= segments_.size()) return std::nullopt;
    const std::size_t number = cursor_++;
    return Item{number, &segments_[number]};
}

void SegmentRun::fail(Report error) {
    const std::lock_guard lock(mutex_);
    if (!error_) error_ = std::move(error);
    stop_.store(true, std::memory_order_release);
}

Status SegmentRun::outcome() && {
    if (error_) return std::move(*error_);
    return success();
}

void run_worker(SegmentRun& run, RecordSender sender, RecordPool& recycled) {
    WorkerState state(run.params().segments);
    while (const std::optional<SegmentRun::Item> item = run.next_segment()) {
        if (Status done = process_region_wrapper(state, run, sender, recycled, *item); !done.ok()) {
            run.fail(std::move(done).error());
            return;
        }
    }
}

}  // namespace meltova::call
