/*
 * Turns each pileup of a segment into a metrics record that carries the entropy of its reference
 * window. `PileupMetricsStage` builds the record with `create` or `create_at_end` and then reads
 * `region_entropy` from the sliding window at the pileup's index; both kinds of failure are
 * wrapped the same way by `position_failure`. `PileupMetricsStream` pulls pileups from the
 * `PileupStream`, hands each one to the stage, and latches `done_` at the end or on a stream
 * error.
 */
#include "call/process/pileup_metrics/pileup_metrics_stream.hpp"

#include <utility>

#include "utils/logging.hpp"

namespace meltova::process {

namespace {

constexpr std::string_view kLogTarget = "meltova::call::process::pileup_metrics";

// Gives a creation failure and an index failure the same context and kind, so callers see both as
// one failed position.
Report position_failure(Report cause) {
    return std::move(cause).context("Failed to calculate pileup metrics").with_kind(Report::Kind::PositionFailed);
}

}  // namespace

Status PileupMetricsStage::add_entropy(metrics::PileupMetrics& record) {
    // If the index cannot be taken, the entropy window is not queried, so it does not move for
    // that record.
    auto index = record.pileup.idx();
    if (!index.ok()) return position_failure(std::move(index).error());
    record.pos_metrics.extended.region_entropy = entropy_.entropy_at(*index);
    return success();
}

Result<metrics::PileupMetrics> PileupMetricsStage::step(pileup::Pileup pileup) {
    auto created = metrics::PileupMetrics::create(std::move(pileup));
    if (!created.ok()) return position_failure(std::move(created).error());
    MELTOVA_TRY(add_entropy(*created));
    return created;
}

Status PileupMetricsStage::step_into(pileup::Pileup pileup, std::vector<metrics::PileupMetrics>& records) {
    Status created = metrics::PileupMetrics::create_at_end(std::move(pileup), records);
    if (!created.ok()) return position_failure(std::move(created).error());
    Status added = add_entropy(records.back());
    // Undoes the `create_at_end` above, so a record whose entropy could not be set is not left in
    // `records`.
    if (!added.ok()) records.pop_back();
    return added;
}

// `stage_` is built from `*segment_`, so `segment_` must stay declared before `stage_`; members
// are initialised in declaration order.
PileupMetricsStream::PileupMetricsStream(PileupStream pileups, std::shared_ptr<const sequence::Segment> segment)
    : pileups_(std::move(pileups)), segment_(std::move(segment)), stage_(*segment_) {}

std::optional<Result<metrics::PileupMetrics>> PileupMetricsStream::next() {
    // Once the end or an error has been yielded, `pileups_` is never pulled again.
    if (done_) return std::nullopt;
    auto pileup = pileups_.next();
    if (!pileup.ok()) {
        done_ = true;
        // The stream's error is yielded as an item and not as the end; `done_` makes the next call
        // return nullopt.
        return Result<metrics::PileupMetrics>(std::move(pileup).error());
    }
    if (!pileup->has_value()) {
        done_ = true;
        return std::nullopt;
    }
    // A failed step is yielded without setting `done_`, so later pileups still follow.
    return stage_.step(std::move(**pileup));
}

PileupMetricsStream calculate_pileup_metrics(PileupStream pileups, std::shared_ptr<const sequence::Segment> segment) {
    MELTOVA_SPAN(Info, "calculate_pileup_metrics");
    return PileupMetricsStream(std::move(pileups), std::move(segment));
}

}  // namespace meltova::process
