#include "call/worker/segment_worker.hpp"

#include <utility>

#include "call/pileup/simple_reads.hpp"
#include "call/process/pileups/get_pileups.hpp"
#include "sequence/region.hpp"
#include "utils/logging.hpp"

namespace meltova::call {

namespace {

constexpr std::string_view kLogTarget = "meltova::call";

constexpr std::size_t kGpuBatchSize = 40000;

Result<meltova::ml::GpuMeltovaModel> fork_all(const meltova::ml::GpuMeltovaModel& shared) {
    MELTOVA_TRY_ASSIGN(grovekit::GpuForest cpg, shared.cpg.fork(kGpuBatchSize));
    MELTOVA_TRY_ASSIGN(grovekit::GpuForest denovo, shared.denovo.fork(kGpuBatchSize));
    MELTOVA_TRY_ASSIGN(grovekit::GpuForest others, shared.others.fork(kGpuBatchSize));
    return meltova::ml::GpuMeltovaModel{std::move(cpg), std::move(denovo), std::move(others)};
}

// The records of one segment, sent in parts of `kRecordsPerPart` records as they come. Each part's vector is one a
// worker filled before (this one's own when it has one back), once written, and its weight is the memory it holds: the
// vector's room and the reads of its records.
class SegmentParts final : public process::segment_stages::RecordSink {
  public:
    explicit SegmentParts(ordered_channel::PartOut<SegmentRecords>& out) : out_(out) {}

    void add(metrics::PileupMetrics&& record) override {
        if (closed_) return;
        if (part_.capacity() == 0) {
            part_ = out_.take();
            // The written records are destroyed here, as a rule on the thread that made them, so that the allocator
            // reuses their memory for the records made next.
            part_.clear();
            part_.reserve(kRecordsPerPart);
            weight_ = part_.capacity() * sizeof(metrics::PileupMetrics);
        }
        weight_ += record.pileup.reads.size() * sizeof(pileup::SimpleRead);
        part_.push_back(std::move(record));
        if (part_.size() == kRecordsPerPart) send(false);
    }

    // Sends what is left as the segment's last part.
    void finish() { send(true); }

  private:
    void send(bool last) {
        if (closed_) return;
        closed_ = !out_.send(std::move(part_), weight_, last);
        part_ = {};
        weight_ = 0;
    }

    ordered_channel::PartOut<SegmentRecords>& out_;
    SegmentRecords part_;
    std::size_t weight_ = 0;
    std::uint64_t past_end_ = 0;
    bool closed_ = false;  // the writer has gone: the rest is dropped
};

}  // namespace

// Gives the thread its own forks of the three GPU forests, once. A thread whose forks fail scores on the CPU.
void SegmentWorker::fork_gpu_forests() {
    if (gpu_forked_ || !model_.gpu) return;
    gpu_forked_ = true;
    auto forks = fork_all(*model_.gpu);
    if (!forks.ok()) {
        MELTOVA_WARN("Failed to fork the GPU forests, scoring on the CPU", log::kv("error", forks.error().one_line()));
        return;
    }
    gpu_forks_.emplace(std::move(forks).value());
}

Status SegmentWorker::run(const sequence::ChunkRegion& segment, ordered_channel::PartOut<SegmentRecords>& out) {
    MELTOVA_SPAN(Info, "process_region_wrapper", log::kv("region", sequence::to_string(segment.region)));
    fork_gpu_forests();
    auto readers = readers_.get();
    if (!readers.ok()) return std::move(readers).error().context("Failed to open readers in worker thread");
    MELTOVA_TRY_ASSIGN(
        process::SegmentPileups pileups,
        process::get_pileups(**readers, segment, params_.variant_calling, params_.require_tags.requirement()));
    const sequence::ReadStarts own = sequence::own_read_starts(segment);
    (*readers)->bam.count_past_end(own.from, own.to);
    SegmentParts parts(out);
    MELTOVA_TRY(
        process::segment_stages::process_region(std::move(pileups), params_, model_, gpu_forks_, scratch_, parts));
    past_end_ += (*readers)->bam.past_end();
    parts.finish();
    return success();
}

}  // namespace meltova::call
