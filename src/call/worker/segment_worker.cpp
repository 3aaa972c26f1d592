#include "call/worker/segment_worker.hpp"

#include <optional>
#include <utility>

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

// The records of one segment, formatted as they come and sent in parts of `kRecordsPerPart` records; each record is
// dropped once formatted. The text of a BGZF output past a part's last whole block goes on in the next part. Each part
// is one the worker filled before, once written, and its weight is the memory it holds. The first failure to format a
// record drops the rest of the segment and is the segment's failure.
class SegmentParts final : public process::segment_stages::RecordSink {
  public:
    SegmentParts(ordered_channel::PartOut<FormattedPart>& out, RecordFormatter& formatter,
                 const sequence::ShortString& contig)
        : out_(out), formatter_(formatter), contig_(contig) {}

    void add(metrics::PileupMetrics&& record) override {
        if (closed_ || failure_) return;
        if (!open_) {
            part_ = out_.take();
            formatter_.start(part_, contig_);
            open_ = true;
        }
        if (Status formatted = formatter_.add(record, part_); !formatted.ok()) {
            failure_ = std::move(formatted).error();
            return;
        }
        if (part_.records == kRecordsPerPart) send(false);
    }

    // Sends what is left as the segment's last part, unless a record failed.
    Status finish() {
        if (!failure_) send(true);
        if (failure_) return std::move(*failure_);
        return success();
    }

  private:
    // A part before the last one leaves the text after its last whole BGZF block to the next part, which it opens.
    void send(bool last) {
        if (closed_) return;
        FormattedPart next;
        const bool carried = open_ && !last;
        if (carried) {
            next = out_.take();
            formatter_.start(next, contig_);
            formatter_.carry(part_, next);
        } else if (open_) {
            if (Status finished = formatter_.finish(part_); !finished.ok()) {
                failure_ = std::move(finished).error();
                return;
            }
        }
        const std::size_t weight = part_.held_bytes();
        closed_ = !out_.send(std::move(part_), weight, last);
        part_ = std::move(next);
        open_ = carried && !closed_;
    }

    ordered_channel::PartOut<FormattedPart>& out_;
    RecordFormatter& formatter_;
    const sequence::ShortString& contig_;
    FormattedPart part_;
    std::optional<Report> failure_;
    bool open_ = false;    // `part_` was taken and is being filled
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

Status SegmentWorker::run(const sequence::ChunkRegion& segment, ordered_channel::PartOut<FormattedPart>& out) {
    MELTOVA_SPAN(Info, "process_region_wrapper", log::kv("region", sequence::to_string(segment.region)));
    fork_gpu_forests();
    auto readers = readers_.get();
    if (!readers.ok()) return std::move(readers).error().context("Failed to open readers in worker thread");
    MELTOVA_TRY_ASSIGN(
        process::SegmentPileups pileups,
        process::get_pileups(**readers, segment, params_.variant_calling, params_.require_tags.requirement()));
    const sequence::ReadStarts own = sequence::own_read_starts(segment);
    (*readers)->bam.count_past_end(own.from, own.to);
    SegmentParts parts(out, formatter_, segment.region.contig);
    MELTOVA_TRY(
        process::segment_stages::process_region(std::move(pileups), params_, model_, gpu_forks_, scratch_, parts));
    past_end_ += (*readers)->bam.past_end();
    return parts.finish();
}

}  // namespace meltova::call
