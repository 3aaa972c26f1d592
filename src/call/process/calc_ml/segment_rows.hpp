#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "metrics/ml/features/feature_calculator.hpp"
#include "metrics/ml/types.hpp"
#include "metrics/pileup_metrics.hpp"
#include "utils/result.hpp"

namespace meltova::process::calc_ml {

// An allele waiting for its score: its record and its place in the record's alleles.
struct PendingRow {
    std::size_t record = 0;
    std::size_t alt = 0;
};

// The rows of one model kind: f32 features row-major (`cols` per row), the allele of each row, the forest means
// in row order once scored, and the room a bounded walk copies its remaining rows into.
struct KindRows {
    std::size_t cols = 0;
    std::vector<float> features;
    std::vector<PendingRow> pending;
    std::vector<double> means;
    std::vector<float> walk_scratch;

    std::size_t rows() const noexcept { return pending.size(); }
};

// The scoring rows of one segment, per model kind (indexed by `MlModelKind`), and the records that do not qualify.
// Cleared for each segment, never shrunk, so that a worker that keeps one reuses its memory.
//
// Thread safety: owned by one worker thread.
struct SegmentRows {
    std::array<KindRows, 3> kinds;
    std::vector<std::size_t> not_qualifying;

    KindRows& of(ml::MlModelKind kind) noexcept { return kinds[static_cast<std::size_t>(kind)]; }
};

// How the rows that cannot be scored are logged. `PerAllele`: a row that cannot be built or holds a NaN logs the
// DEBUG event "Failed to generate features for ML prediction" (`error`: the one-line report, "Failed to calculate
// features (one metric was NaN)" for a NaN) and then "No ML prediction made" with `pos`, `ref_base` and
// `alt_base`. `Batch`: a row that cannot be built logs "Failed to calculate features for ML prediction" with the
// outermost message in `error`; a row with a NaN is skipped silently.
enum class SkippedRowLog : std::uint8_t { PerAllele, Batch };

// Clears `rows` and builds the f32 row of every qualifying allele into its kind's block; collects the records that
// do not qualify; logs the DEBUG event "Built scoring rows" with the row counts `cpg`, `denovo`, `others` and the
// count of records `not_qualifying`. A row whose width differs from its kind's column count in `counts` is a fault
// of the model set-up and fails.
Status collect_rows(const std::vector<metrics::PileupMetrics>& records, const ml::FeatureCalculator& calculator,
                    const ml::FeatureCounts& counts, SkippedRowLog log_as, SegmentRows& rows);

}  // namespace meltova::process::calc_ml
