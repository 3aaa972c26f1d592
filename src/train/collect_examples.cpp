/*
 * Builds pileups and per-position metrics for one segment, slides a window of previous, current
 * and next position over them, and offers every usable alternative allele at a core position to
 * the positive or negative reservoir of its model. The per-model reservoirs and counters are
 * combined with merge, and held_bytes sums their memory. Each offer's priority is a hash of seed,
 * contig, position and base, and its origin is the segment index with a running ordinal, so which
 * examples survive a merge does not depend on the order segments finish in.
 */
#include "train/collect_examples.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>

#include "call/process/pileup_metrics/pileup_metrics_stream.hpp"
#include "call/process/pileups/get_pileups.hpp"
#include "call/require_tags/tag_requirement.hpp"
#include "call/variant_calling/variant_calling_params.hpp"
#include "meltova-types/surrounding_map.hpp"
#include "metrics/ml/features/feature_row.hpp"
#include "metrics/ml/predict.hpp"
#include "sequence/chunk_core.hpp"
#include "utils/logging.hpp"

namespace meltova::train {

namespace {

constexpr std::string_view kLogTarget = "meltova::train";

using metrics::PileupMetrics;

// Supplies the window type with a record's contig name and position.
struct MetricsPlace {
    static std::string_view contig(const PileupMetrics& record) { return record.pileup.region.region.contig.view(); }
    static std::uint32_t position(const PileupMetrics& record) { return record.pileup.pos; }
};
using Window = types::SurroundingMap<PileupMetrics, MetricsPlace>;

// The read selection of training: the defaults of `call`'s options.
const variant_calling::VariantCallingParams& read_selection() {
    // A function-local static: built on the first call and then shared by every segment.
    static const variant_calling::VariantCallingParams params;
    return params;
}

// What the walk over one segment needs besides the window.
struct SegmentSampler {
    const ContigTruth& truth;
    const ml::FeatureCalculator& features;
    TrainingExamples& examples;
    std::uint64_t seed;
    std::uint64_t contig_hash;
    std::uint64_t segment_index;
    // Counts the candidates this sampler has offered; paired with segment_index it orders examples
    // as they were collected.
    std::uint64_t ordinal = 0;

    void sample(const PileupMetrics& current, const PileupMetrics* prev, const PileupMetrics* next) {
        const types::Base ref = current.pileup.reference_base;
        // An N reference gives no candidate at all, while an N alternative skips only that allele.
        if (ref == types::Base::N) return;
        for (const metrics::Alt& alt : current.alts) {
            if (alt.base == types::Base::N) continue;
            const ml::Candidate candidate{current, alt.metrics};
            const ml::MlModelKind kind = ml::model_kind(candidate);
            Result<ml::FeatureRow> row = ml::feature_row(features, kind, candidate, prev, next);
            // A failed row or any NaN drops the candidate before it is counted, so candidates and
            // true_variants cover only rows that reach a reservoir.
            if (!row.ok() || std::any_of(row->begin(), row->end(), [](double v) { return std::isnan(v); })) continue;
            ModelExamples& model = examples.of(kind);
            // A row whose length differs from the model's reservoir width is dropped too, also
            // uncounted.
            if (row->size() != model.positives.width()) continue;
            const bool is_true = truth.contains(current.pileup.pos, ref, alt.base);
            // Counted whether or not the reservoir keeps the row, so candidates can exceed the
            // number of kept examples.
            ++model.candidates;
            model.true_variants += is_true ? 1 : 0;
            const std::uint64_t priority =
                example_priority(seed, contig_hash, current.pileup.pos, static_cast<std::uint8_t>(alt.base));
            (is_true ? model.positives : model.negatives).offer(priority, {segment_index, ordinal++}, *row);
        }
    }
};

}  // namespace

// The reservoirs keep the smallest priorities of both sides; the counters are summed and zeroed in
// `other` so merging it again adds nothing.
void ModelExamples::merge(ModelExamples&& other) {
    positives.merge(std::move(other.positives));
    negatives.merge(std::move(other.negatives));
    candidates += other.candidates;
    true_variants += other.true_variants;
    other.candidates = 0;
    other.true_variants = 0;
}

// The order here must follow MlModelKind, since of() indexes models by the enum value.
TrainingExamples TrainingExamples::empty(const ModelParameters& params, const ml::FeatureCounts& counts) {
    return TrainingExamples{{ModelExamples(params, counts.cpg), ModelExamples(params, counts.denovo),
                             ModelExamples(params, counts.others)}};
}

void TrainingExamples::merge(TrainingExamples&& other) {
    for (std::size_t i = 0; i < models.size(); ++i) models[i].merge(std::move(other.models[i]));
}

// Sums vector capacities, so space reserved but not yet filled is included.
std::size_t TrainingExamples::held_bytes() const noexcept {
    std::size_t bytes = 0;
    for (const ModelExamples& model : models) bytes += model.positives.held_bytes() + model.negatives.held_bytes();
    return bytes;
}

Status collect_training_data_from_segment(sequence::Readers& readers, const sequence::ChunkRegion& segment,
                                          std::uint64_t segment_index, const ContigTruth& truth,
                                          const ml::FeatureCalculator& features, std::uint64_t seed,
                                          TrainingExamples& examples) {
    // Uses the default read selection of `call` and a default tag requirement.
    Result<process::SegmentPileups> pileups =
        process::get_pileups(readers, segment, read_selection(), require_tags::TagRequirement());
    if (!pileups.ok()) return std::move(pileups).error().context("Failed to build pileups");
    process::PileupMetricsStream stream =
        process::calculate_pileup_metrics(std::move(pileups->pileups), pileups->segment);

    // Set inside pull and checked only after the walk, so positions read before the error are
    // still sampled.
    std::optional<Report> stream_error;
    const auto pull = [&]() -> std::optional<PileupMetrics> {
        while (std::optional<Result<PileupMetrics>> item = stream.next()) {
            if (item->ok()) return std::move(*item).value();
            // A position's failure drops that position; any other error is the pileup stream's own, its last item.
            if (item->error().kind() == Report::Kind::PositionFailed) {
                MELTOVA_WARN("Failed to calculate pileup metrics", log::kv("error", item->error().one_line()));
            } else {
                stream_error = std::move(*item).error();
            }
        }
        return std::nullopt;
    };

    const std::string_view contig = segment.region.contig.view();
    SegmentSampler sampler{truth, features, examples, seed, contig_hash(contig), segment_index};
    std::optional<PileupMetrics> first = pull();
    // Fills current and next before the first sample; if the stream gave nothing, it is not read
    // again.
    std::optional<PileupMetrics> second = first ? pull() : std::nullopt;
    Window window(std::move(first), std::move(second));
    while (window.has_current()) {
        // Positions in the overlaps are skipped here and serve only as neighbours of core
        // positions.
        if (sequence::in_core(window.current().pileup.pos, segment)) {
            sampler.sample(window.current(), window.previous_neighbor(), window.next_neighbor());
        }
        // Pulls only while the next slot holds a record; otherwise nothing is passed and the
        // window shifts without reading the stream.
        window.advance(window.slot(Window::kNext) ? pull() : std::nullopt);
    }
    // Examples already offered from this segment stay in `examples` even though the segment fails.
    if (stream_error) return std::move(*stream_error).context("Failed to read the alignments of the segment");
    return success();
}

}  // namespace meltova::train
