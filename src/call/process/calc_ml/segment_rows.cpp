/*
 * Builds, for one segment, the f32 feature matrices that the forests score, with one block per
 * model kind, and lists the records that are not scored. `collect_rows` first resets each block to
 * its kind's column count. It then walks the records in order. A record that fails `qualifies`
 * goes to `not_qualifying`. For any other record, each allele's row is computed from the record
 * and its adjacent neighbours and appended to its kind's block, together with a `PendingRow` that
 * points back to the record and allele, so that scores can later be written back in row order.
 * Rows that cannot be built, or that hold a NaN, are logged as `log_as` says and left out.
 */
#include "call/process/calc_ml/segment_rows.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

#include <fmt/format.h>

#include "call/process/calc_ml/scoring_rules.hpp"
#include "metrics/ml/features/feature_row.hpp"
#include "metrics/ml/predict.hpp"
#include "utils/logging.hpp"
#include "utils/report_hook.hpp"

namespace meltova::process::calc_ml {

namespace {

constexpr std::string_view kLogTarget = "meltova::call::process::calc_ml";

// Logs an allele whose row could not be built (`row` holds the report) or holds a NaN.
void log_skipped(SkippedRowLog log_as, const metrics::PileupMetrics& record, const metrics::Alt& alt,
                 const Result<ml::FeatureRow>& row) {
    // In Batch mode only build failures are logged, with the outermost message; a row that was
    // built but holds a NaN passes without a log.
    if (log_as == SkippedRowLog::Batch) {
        if (!row.ok()) {
            MELTOVA_DEBUG("Failed to calculate features for ML prediction", log::kv("error", row.error().message()));
        }
        return;
    }
    // This function is only called for a failed row or a NaN row, so here `row.ok()` means the row
    // was built but held a NaN.
    if (row.ok()) {
        MELTOVA_DEBUG("Failed to generate features for ML prediction",
                      log::kv("error", std::string_view("Failed to calculate features (one metric was NaN)")));
    } else {
        MELTOVA_DEBUG("Failed to generate features for ML prediction", log::kv("error", row.error().one_line()));
    }
    MELTOVA_DEBUG("No ML prediction made", log::kv("pos", record.pileup.pos),
                  log::kv("ref_base", types::to_char(record.pileup.reference_base)),
                  log::kv("alt_base", types::to_char(alt.base)));
}

}  // namespace

Status collect_rows(const std::vector<metrics::PileupMetrics>& records, const ml::FeatureCalculator& calculator,
                    const ml::FeatureCounts& counts, SkippedRowLog log_as, SegmentRows& rows) {
    // `cols[k]` becomes the width of `kinds[k]`, so this order must match the indices that `of()`
    // uses for each `MlModelKind`.
    const std::array<std::size_t, 3> cols = {counts.cpg, counts.denovo, counts.others};
    for (std::size_t k = 0; k < rows.kinds.size(); ++k) {
        KindRows& kind = rows.kinds[k];
        kind.cols = cols[k];
        // `clear()` keeps each vector's capacity for the next segment; `walk_scratch` is not
        // touched here.
        kind.features.clear();
        kind.pending.clear();
        kind.means.clear();
    }
    rows.not_qualifying.clear();

    // `i` is what `PendingRow` and `not_qualifying` store, so scores are written back by position
    // in `records`; reordering `records` after this call would misplace them.
    for (std::size_t i = 0; i < records.size(); ++i) {
        const metrics::PileupMetrics& record = records[i];
        if (!qualifies(record)) {
            rows.not_qualifying.push_back(i);
            continue;
        }
        // Neighbours are looked up once per record and shared by all its alleles; each is null
        // unless it is the adjacent position on the same contig.
        const metrics::PileupMetrics* prev = previous_neighbour(records, i);
        const metrics::PileupMetrics* next = next_neighbour(records, i);
        for (std::size_t j = 0; j < record.alts.size(); ++j) {
            const ml::Candidate candidate{record, record.alts[j].metrics};
            const ml::MlModelKind kind = ml::model_kind(candidate);
            const Result<ml::FeatureRow> row = ml::feature_row(calculator, kind, candidate, prev, next);
            // A single NaN drops the whole allele row: the row is built but never stored, and the
            // allele gets no `PendingRow`.
            if (!row.ok() || std::any_of(row->begin(), row->end(), [](double v) { return std::isnan(v); })) {
                log_skipped(log_as, record, record.alts[j], row);
                continue;
            }
            KindRows& block = rows.of(kind);
            // Mismatched widths would shift every later row: a 39-value row in a 40-column block
            // puts row r+1's first value into row r. So the whole segment fails instead of scoring
            // misaligned data.
            if (row->size() != block.cols) {
                return Report(fmt::format("Feature row of {} columns for a forest of {}", row->size(), block.cols))
                    .context("Failed to build the feature matrix")
                    .note(bug_report_note());
            }
            // The forests compare in f32: each value is rounded once, as a single row would be.
            block.features.insert(block.features.end(), row->begin(), row->end());
            // Row r of the block is `features[r*cols, (r+1)*cols)`, and its allele is
            // `pending[r]`.
            block.pending.push_back({i, j});
        }
    }
    MELTOVA_DEBUG("Built scoring rows", log::kv("cpg", rows.of(ml::MlModelKind::Cpg).rows()),
                  log::kv("denovo", rows.of(ml::MlModelKind::DenovoCpg).rows()),
                  log::kv("others", rows.of(ml::MlModelKind::Others).rows()),
                  log::kv("not_qualifying", rows.not_qualifying.size()));
    return success();
}

}  // namespace meltova::process::calc_ml
