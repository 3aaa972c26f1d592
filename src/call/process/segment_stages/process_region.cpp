#include "call/process/segment_stages/process_region.hpp"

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
#include "utils/logging.hpp"

namespace meltova::process {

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

constexpr unsigned base_bit(types::Base base) noexcept {
    switch (base) {
        case types::Base::A:
            return 1;
        case types::Base::C:
            return 2;
        case types::Base::G:
            return 4;
        case types::Base::T:
            return 8;
        case types::Base::N:
            break;
    }
    return 0;
}

ColumnAlleles alleles_of(const pileup::PileupScratch& column) noexcept {
    unsigned seen = 0;
    for (const pileup::SimpleRead& read : column.reads) seen |= base_bit(read.base);
    const unsigned alts = seen & ~base_bit(column.reference_base);
    const types::SequenceContext& context = column.context;
    ColumnAlleles alleles;
    alleles.pos = column.pos;
    alleles.reference = column.reference_base;
    alleles.in_cpg = (column.reference_base == types::Base::C && context.after_1 == types::Base::G) ||
                     (column.reference_base == types::Base::G && context.before_1 == types::Base::C);
    alleles.any_alt = alts != 0;
    alleles.becomes_c = (alts & base_bit(types::Base::C)) != 0 && context.after_1 == types::Base::G;
    alleles.becomes_g = (alts & base_bit(types::Base::G)) != 0 && context.before_1 == types::Base::C;
    return alleles;
}

// Whether a position can matter to any output: a partner of a neighbour's de novo CpG, part of a reference CpG, an
// allele that would create a CpG, or any allele when not restricted to CpGs.
bool is_relevant(const ColumnAlleles& alleles, metrics::DenovoAdjecent adjacent, bool cpgs_only) noexcept {
    return adjacent != metrics::DenovoAdjecent::No || alleles.in_cpg || alleles.becomes_c || alleles.becomes_g ||
           (alleles.any_alt && !cpgs_only);
}

// Stage A: the segment's relevant positions into `scratch.candidates`, in position order; fails when the alignments
// cannot be read. Every column's reads are collected, but only the relevant columns become records. A column is
// decided by its own reads and those of its adjacent columns, so the next column is read into the other scratch
// before the current one is decided.
Status candidates(SegmentPileups pileups, const call::CallParams& params, SegmentScratch& scratch) {
    MELTOVA_SPAN(Info, "calculate_pileup_metrics");
    PileupStream& stream = pileups.pileups;
    PileupMetricsStage stage(*pileups.segment);
    std::array<pileup::PileupScratch, 2>& columns = scratch.columns;
    std::optional<Report> read_error;
    const auto pull = [&](pileup::PileupScratch& into) -> std::optional<ColumnAlleles> {
        Result<bool> more = stream.next_column(into);
        if (!more.ok()) {
            read_error = std::move(more).error();
            return std::nullopt;
        }
        if (!*more) return std::nullopt;
        return alleles_of(into);
    };

    std::vector<PileupMetrics>& kept = scratch.candidates;
    kept.clear();
    const bool cpgs_only = params.record_filters.cpgs_only;
    std::optional<ColumnAlleles> previous;
    std::optional<ColumnAlleles> current = pull(columns[0]);
    for (std::size_t at = 0; current; at ^= 1) {
        const std::optional<ColumnAlleles> next = pull(columns[at ^ 1]);
        const bool previous_adjacent = previous && previous->pos + 1 == current->pos;
        const bool next_adjacent = next && current->pos + 1 == next->pos;
        const metrics::DenovoAdjecent adjacent = denovo_cpg::denovo_adjacency(
            previous_adjacent && previous->becomes_c, current->reference, next_adjacent && next->becomes_g);
        if (is_relevant(*current, adjacent, cpgs_only)) {
            if (const Status made = stage.step_into(stream.freeze(columns[at]), kept); made.ok()) {
                PileupMetrics& record = kept.back();
                record.pos_metrics.extended.denovo_adj = adjacent;
                record.pos_metrics.extended.methylation_strand_info = methylation::from_pileup(record);
            } else {
                dropped("failed to calculate metric, skipping", made.error());
            }
        }
        previous = current;
        current = next;
    }
    if (read_error) return std::move(*read_error);
    return success();
}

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

// Whether a position lies in the segment's core, which the neighbouring segments do not also cover.
bool in_core(const PileupMetrics& record, const sequence::Segment& segment) {
    const std::uint64_t start = segment.start + segment.overlap_start;
    const std::uint64_t end = segment.end > segment.overlap_end ? segment.end - segment.overlap_end : 0;
    return start <= record.pileup.pos && record.pileup.pos < end;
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

// Drops, in place, the records whose threshold filters fail.
void apply_threshold_filters(std::vector<PileupMetrics>& records, const call::CallParams& params) {
    std::size_t kept = 0;
    for (PileupMetrics& record : records) {
        const Status filtered = threshold_filters::apply_threshold_filters(
            record, params.variant_calling, params.methylation.thresholds, params.denovo_cpg);
        if (!filtered.ok()) {
            dropped("failed to add threshold filters, skipping",
                    Report(filtered.error()).context("Failed to apply threshold filters"));
            continue;
        }
        if (&records[kept] != &record) records[kept] = std::move(record);
        ++kept;
    }
    records.erase(records.begin() + static_cast<std::ptrdiff_t>(kept), records.end());
}

}  // namespace

Status process_region(SegmentPileups pileups, const call::CallParams& params, const ml::MachineLearning& model,
                      std::optional<ml::GpuMeltovaModel>& gpu_forks, SegmentScratch& scratch, RecordSink& sink) {
    const std::shared_ptr<const sequence::Segment> segment = pileups.segment;
    MELTOVA_TRY(candidates(std::move(pileups), params, scratch));
    std::vector<PileupMetrics>& scored = scratch.candidates;
    MELTOVA_TRY(calc_ml::score_segment(scored, model, gpu_forks, scratch.scoring_rows));
    apply_threshold_filters(scored, params);

    // Stage B in place: a position's partner flags see its previous neighbour as flagged and its next one as
    // filtered; the position is finished once the next one has been flagged.
    const bool use_ml = !params.ml.no_ml;
    const double threshold = params.ml.ml.value();
    const bool logged = log::level_enabled(log::Level::Debug);
    std::size_t emitted = 0;
    std::size_t reads = 0;
    const auto emit = [&](PileupMetrics& record) {
        if (!in_core(record, *segment) || !finish(record, params, use_ml, threshold)) return;
        ++emitted;
        if (logged) reads += record.pileup.reads.size();
        sink.add(std::move(record));
    };
    const std::size_t count = scored.size();
    bool previous_ok = false;
    for (std::size_t i = 0; i < count; ++i) {
        const PileupMetrics* before = i > 0 && adjacent(scored[i - 1], scored[i]) ? &scored[i - 1] : nullptr;
        const PileupMetrics* after = i + 1 < count && adjacent(scored[i], scored[i + 1]) ? &scored[i + 1] : nullptr;
        const Status flagged = denovo_cpg::propagate_denovo_pass_flags(before, scored[i], after, use_ml, threshold);
        const bool current_ok = flagged.ok() || dropped("failed to propagate CpG pass flags, skipping", flagged.error());
        if (i > 0 && previous_ok) emit(scored[i - 1]);
        previous_ok = current_ok;
    }
    if (count > 0 && previous_ok) emit(scored[count - 1]);
    if (logged) log_collected(emitted, reads);
    return success();
}

Result<std::vector<PileupMetrics>> process_region(SegmentPileups pileups, const call::CallParams& params,
                                                  const ml::MachineLearning& model,
                                                  std::optional<ml::GpuMeltovaModel>& gpu_forks,
                                                  SegmentScratch& scratch) {
    VectorSink sink;
    MELTOVA_TRY(process_region(std::move(pileups), params, model, gpu_forks, scratch, sink));
    return std::move(sink.records);
}

Result<std::vector<PileupMetrics>> process_region(SegmentPileups pileups, const call::CallParams& params,
                                                  const ml::MachineLearning& model,
                                                  std::optional<ml::GpuMeltovaModel>& gpu_forks) {
    SegmentScratch scratch;
    return process_region(std::move(pileups), params, model, gpu_forks, scratch);
}

}  // namespace meltova::process
