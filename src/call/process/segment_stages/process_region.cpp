#include "call/process/segment_stages/process_region.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "call/alt_calls/alt_calls.hpp"
#include "call/alt_calls/position_tags.hpp"
#include "call/denovo_cpg/denovo_neighbors.hpp"
#include "call/process/calc_ml/calc_ml.hpp"
#include "call/process/pileup_metrics/pileup_metrics_stream.hpp"
#include "call/threshold_filters/threshold_filters.hpp"
#include "metrics/methylation/methylation_call.hpp"
#include "metrics/methylation/methylation_evidence.hpp"
#include "sequence/chunk_core.hpp"
#include "utils/logging.hpp"

namespace meltova::process::segment_stages {

namespace {

constexpr std::string_view kLogTarget = "meltova::call::process";

using metrics::PileupMetrics;
// Logs a failed position and drops it.
bool dropped(std::string_view message, const Report& error) {
    MELTOVA_WARN(message, log::kv("error", error.one_line()));
    return false;
}

// What the relevance test needs of a column, from its accepted reads alone: the reference base, whether it is part of
// a reference CpG, whether any alternative base shows, and whether one forms a de novo CpG of either kind.
struct ColumnAlleles {
    std::uint32_t pos = 0;
    types::Base reference = types::Base::N;
    bool in_cpg = false;
    bool any_alt = false;
    bool becomes_c = false;
    bool becomes_g = false;
};

ColumnAlleles alleles_of(const pileup::PileupScratch& column) noexcept {
    using pileup::allele_bit;
    const unsigned alts = column.bases & ~allele_bit(column.reference_base);
    const types::SequenceContext& context = column.context;
    ColumnAlleles alleles;
    alleles.pos = column.pos;
    alleles.reference = column.reference_base;
    alleles.in_cpg = (column.reference_base == types::Base::C && context.after_1 == types::Base::G) ||
                     (column.reference_base == types::Base::G && context.before_1 == types::Base::C);
    alleles.any_alt = alts != 0;
    alleles.becomes_c = (alts & allele_bit(types::Base::C)) != 0 && context.after_1 == types::Base::G;
    alleles.becomes_g = (alts & allele_bit(types::Base::G)) != 0 && context.before_1 == types::Base::C;
    return alleles;
}

// Whether a position can matter to any output: a partner of a neighbour's de novo CpG, part of a reference CpG, an
// allele that would create a CpG, or any allele when not restricted to CpGs.
bool is_relevant(const ColumnAlleles& alleles, metrics::DenovoAdjecent adjacent, bool cpgs_only) noexcept {
    return adjacent != metrics::DenovoAdjecent::No || alleles.in_cpg || alleles.becomes_c || alleles.becomes_g ||
           (alleles.any_alt && !cpgs_only);
}

// Stage A as a stream: the segment's relevant positions, in position order, appended to a window as the caller asks
// for them; fails when the alignments cannot be read. Every column's reads are collected, but only the relevant
// columns become records. A column is decided by its own reads and those of its adjacent columns, so the next column
// is read into the other scratch before the current one is decided.
//
// Ownership: owns the segment's pileup stream; borrows the worker's two column scratches.
class Candidates final : private PileupStream::ReadsWanted {
  public:
    Candidates(SegmentPileups pileups, const call::CallParams& params, std::array<pileup::PileupScratch, 2>& columns)
        : pileups_(std::move(pileups)),
          stage_(*pileups_.segment),
          columns_(columns),
          cpgs_only_(params.record_filters.cpgs_only) {}

    // Appends the next candidates to `kept` until it holds `count` records or the segment ends.
    Status fill(std::vector<PileupMetrics>& kept, std::size_t count) {
        MELTOVA_SPAN(Info, "calculate_pileup_metrics");
        if (!started_) {
            current_ = pull(columns_[0]);
            started_ = true;
        }
        while (current_ && kept.size() < count) {
            const std::optional<ColumnAlleles> next = pull(columns_[at_ ^ 1]);
            const bool previous_adjacent = previous_ && previous_->pos + 1 == current_->pos;
            const bool next_adjacent = next && current_->pos + 1 == next->pos;
            const metrics::DenovoAdjecent adjacent = denovo_cpg::denovo_adjacency(
                previous_adjacent && previous_->becomes_c, current_->reference, next_adjacent && next->becomes_g);
            if (is_relevant(*current_, adjacent, cpgs_only_)) {
                const Status made = stage_.step_into(pileups_.pileups.freeze(columns_[at_]), kept);
                if (made.ok()) {
                    PileupMetrics& record = kept.back();
                    record.pos_metrics.extended.denovo_adj = adjacent;
                    record.pos_metrics.extended.methylation_strand_info = methylation::from_pileup(record);
                } else {
                    dropped("failed to calculate metric, skipping", made.error());
                }
            }
            previous_ = current_;
            current_ = next;
            at_ ^= 1;
        }
        if (read_error_) return std::move(*read_error_);
        return success();
    }

    // Whether candidates may remain.
    bool more() const noexcept { return !started_ || current_.has_value(); }

  private:
    // The bases that, shown alone by a column's reads, make it no candidate and no de novo partner, while
    // `current_` is the column before it: its reference base A or T, or G outside a reference CpG and after no
    // C-forming neighbour. None for a C, which may be the partner of the next column's G.
    unsigned plain_bases(std::uint32_t pos) override {
        const sequence::Segment& segment = *pileups_.segment;
        if (pos < segment.start || pos - segment.start >= segment.seq.size()) return 0;
        const std::uint64_t index = pos - segment.start;
        const types::Base reference = types::base_from_byte(segment.seq[index]);
        if (reference == types::Base::G) {
            const bool after_c = index == 0 || types::base_from_byte(segment.seq[index - 1]) == types::Base::C;
            const bool partner = current_ && current_->pos + 1 == pos && current_->becomes_c;
            if (after_c || partner) return 0;
        }
        return reference == types::Base::C ? 0 : pileup::allele_bit(reference);
    }

    std::optional<ColumnAlleles> pull(pileup::PileupScratch& into) {
        Result<bool> more = pileups_.pileups.next_column(into, *this);
        if (!more.ok()) {
            read_error_ = std::move(more).error();
            return std::nullopt;
        }
        if (!*more) return std::nullopt;
        return alleles_of(into);
    }

    SegmentPileups pileups_;
    PileupMetricsStage stage_;
    std::array<pileup::PileupScratch, 2>& columns_;
    const bool cpgs_only_;
    bool started_ = false;
    std::size_t at_ = 0;  // the scratch of the current column
    std::optional<ColumnAlleles> previous_;
    std::optional<ColumnAlleles> current_;
    std::optional<Report> read_error_;
};

// Stage B for one position after its partner flags: allele calls, tags, genotype and methylation call.
bool finish(PileupMetrics& record, const call::CallParams& params, bool use_ml, double threshold) {
    if (const Status called = alt_calls::set_alt_calls(record, use_ml, threshold); !called.ok()) {
        return dropped("failed to set alt calls, skipping", called.error());
    }
    alt_calls::add_position_tags(record);
    metrics::PositionMetricsExt& extended = record.pos_metrics.extended;
    extended.genotype = record.estimate_genotype(use_ml ? std::optional<double>(threshold) : std::nullopt,
                                                 params.variant_calling.error_model);
    auto methylated = methylation::call(record);
    if (!methylated.ok()) return dropped("failed to calculate extended metrics, skipping", methylated.error());
    extended.methylated = methylated->value_or(metrics::Methylated::Unknown{});
    extended.methylation_strand_info = methylation::from_pileup_with_methylation(record);
    return true;
}

// "12,345".
std::string grouped(std::size_t value) {
    std::string digits = std::to_string(value);
    for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
    return digits;
}

// "1.50 MiB".
std::string bytes_text(double bytes) {
    constexpr const char* kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    std::size_t unit = 0;
    while (bytes >= 1024.0 && unit + 1 < std::size(kUnits)) {
        bytes /= 1024.0;
        ++unit;
    }
    return unit == 0 ? fmt::format("{} B", bytes) : fmt::format("{:.2f} {}", bytes, kUnits[unit]);
}

void log_collected(std::size_t records, std::size_t reads) {
    if (records == 0) {
        MELTOVA_DEBUG("No relevant pileups found in region");
        return;
    }
    const double bytes = static_cast<double>(records * sizeof(PileupMetrics) + reads * sizeof(pileup::SimpleRead));
    MELTOVA_DEBUG("Collected pileup metrics", log::kv("count_piles", grouped(records)),
                  log::kv("bytes", bytes_text(bytes)));
}

// Keeps the records in one vector.
class VectorSink final : public RecordSink {
  public:
    void add(PileupMetrics&& record) override { records.push_back(std::move(record)); }

    std::vector<PileupMetrics> records;
};

// Whether `after` is the position right after `before`.
bool adjacent(const PileupMetrics& before, const PileupMetrics& after) noexcept {
    return before.pileup.pos < std::numeric_limits<std::uint32_t>::max() && before.pileup.pos + 1 == after.pileup.pos;
}

// Whether a record passes its threshold filters; one whose filters cannot be applied is logged and dropped.
bool threshold_filtered(PileupMetrics& record, const call::CallParams& params) {
    const Status filtered = threshold_filters::apply_threshold_filters(
        record, params.variant_calling, params.methylation.thresholds, params.denovo_cpg);
    if (filtered.ok()) return true;
    return dropped("failed to add threshold filters, skipping",
                   Report(filtered.error()).context("Failed to apply threshold filters"));
}

// Stage B over the filtered records of a segment, pushed one at a time in position order: a record's partner flags
// see its previous neighbour as flagged and its next one as filtered, and a record is finished and handed on once
// the next one has been flagged. The two records still waiting when a window ends move into `held`, so that the
// window can be reused.
class PartnerStage {
  public:
    PartnerStage(const call::CallParams& params, const sequence::Segment& segment, RecordSink& sink,
                 std::array<std::vector<PileupMetrics>, 2>& held)
        : params_(params),
          segment_(segment),
          sink_(sink),
          held_(held),
          use_ml_(!params.ml.no_ml),
          threshold_(params.ml.ml.value()),
          logged_(log::level_enabled(log::Level::Debug)) {
        held_[0].clear();
    }

    void push(PileupMetrics& next) {
        if (waiting_ != nullptr) {
            const bool ok = flag(*waiting_, &next);
            if (flagged_ != nullptr && flagged_ok_) emit(*flagged_);
            flagged_ = waiting_;
            flagged_ok_ = ok;
        }
        waiting_ = &next;
    }

    // Moves the unfinished records out of the window they were pushed from.
    void hold() {
        std::vector<PileupMetrics>& into = held_[1];
        into.clear();
        if (flagged_ != nullptr) into.push_back(std::move(*flagged_));
        if (waiting_ != nullptr) into.push_back(std::move(*waiting_));
        held_[0].swap(into);
        into.clear();
        std::size_t at = 0;
        if (flagged_ != nullptr) flagged_ = &held_[0][at++];
        if (waiting_ != nullptr) waiting_ = &held_[0][at];
    }

    // Finishes the last records once the segment has no more.
    void close() {
        if (waiting_ != nullptr) {
            const bool ok = flag(*waiting_, nullptr);
            if (flagged_ != nullptr && flagged_ok_) emit(*flagged_);
            if (ok) emit(*waiting_);
        }
        flagged_ = waiting_ = nullptr;
        held_[0].clear();
        if (logged_) log_collected(emitted_, reads_);
    }

  private:
    bool flag(PileupMetrics& record, const PileupMetrics* next) {
        const PileupMetrics* before = flagged_ != nullptr && adjacent(*flagged_, record) ? flagged_ : nullptr;
        const PileupMetrics* after = next != nullptr && adjacent(record, *next) ? next : nullptr;
        const Status flagged = denovo_cpg::propagate_denovo_pass_flags(before, record, after, use_ml_, threshold_);
        return flagged.ok() || dropped("failed to propagate CpG pass flags, skipping", flagged.error());
    }

    void emit(PileupMetrics& record) {
        if (!sequence::in_core(record.pileup.pos, segment_.start, segment_.end, segment_.overlap_start,
                               segment_.overlap_end) ||
            !finish(record, params_, use_ml_, threshold_))
            return;
        ++emitted_;
        if (logged_) reads_ += record.pileup.reads.size();
        sink_.add(std::move(record));
    }

    const call::CallParams& params_;
    const sequence::Segment& segment_;
    RecordSink& sink_;
    std::array<std::vector<PileupMetrics>, 2>& held_;
    const bool use_ml_;
    const double threshold_;
    const bool logged_;
    PileupMetrics* flagged_ = nullptr;  // flagged, not yet finished
    bool flagged_ok_ = false;
    PileupMetrics* waiting_ = nullptr;  // filtered, not yet flagged
    std::size_t emitted_ = 0;
    std::size_t reads_ = 0;
};

}  // namespace

Status process_region(SegmentPileups pileups, const call::CallParams& params, const ml::MachineLearning& model,
                      std::optional<ml::GpuMeltovaModel>& gpu_forks, SegmentScratch& scratch, RecordSink& sink,
                      std::size_t window_size) {
    window_size = std::max<std::size_t>(window_size, 1);
    const std::shared_ptr<const sequence::Segment> segment = pileups.segment;
    Candidates candidates(std::move(pileups), params, scratch.columns);
    PartnerStage partners(params, *segment, sink, scratch.held);
    std::vector<PileupMetrics>& window = scratch.candidates;
    // The scoring step sees each candidate's neighbours in the vector: a window starts with an unscored copy of the
    // candidate before it, and a full window ends with the candidate after it, which only serves as its neighbour and
    // opens the next window, also as an unscored copy.
    std::optional<PileupMetrics> before;
    std::optional<PileupMetrics> opening;
    do {
        window.clear();
        if (before) window.push_back(std::move(*before));
        const std::size_t start = window.size();
        if (opening) window.push_back(std::move(*opening));
        before.reset();
        opening.reset();
        MELTOVA_TRY(candidates.fill(window, start + window_size + 1));
        std::size_t end = window.size();
        if (candidates.more()) {
            opening.emplace(window[--end]);
            before.emplace(window[end - 1]);
        }
        MELTOVA_TRY(calc_ml::score_segment(window, model, gpu_forks, scratch.scoring_rows));
        for (std::size_t at = start; at < end; ++at) {
            if (threshold_filtered(window[at], params)) partners.push(window[at]);
        }
        partners.hold();
    } while (opening);
    partners.close();
    return success();
}

Result<std::vector<PileupMetrics>> process_region(SegmentPileups pileups, const call::CallParams& params,
                                                  const ml::MachineLearning& model,
                                                  std::optional<ml::GpuMeltovaModel>& gpu_forks,
                                                  SegmentScratch& scratch, std::size_t window) {
    VectorSink sink;
    MELTOVA_TRY(process_region(std::move(pileups), params, model, gpu_forks, scratch, sink, window));
    return std::move(sink.records);
}

Result<std::vector<PileupMetrics>> process_region(SegmentPileups pileups, const call::CallParams& params,
                                                  const ml::MachineLearning& model,
                                                  std::optional<ml::GpuMeltovaModel>& gpu_forks) {
    SegmentScratch scratch;
    return process_region(std::move(pileups), params, model, gpu_forks, scratch);
}

}  // namespace meltova::process::segment_stages
