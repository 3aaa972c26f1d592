#include "call/process/pileup_metrics/pileup_metrics_stream.hpp"

#include <utility>

#include "utils/logging.hpp"

namespace meltova::process {

namespace {

constexpr std::string_view kLogTarget = "meltova::call::process::pileup_metrics";

}  // namespace

Status PileupMetricsStage::add_entropy(metrics::PileupMetrics& record) {
    auto index = record.pileup.idx();
    if (!index.ok()) return std::move(index).error().context("Failed to calculate pileup metrics");
    record.pos_metrics.extended.region_entropy = entropy_.entropy_at(*index);
    return success();
}

Result<metrics::PileupMetrics> PileupMetricsStage::step(pileup::Pileup pileup) {
    auto created = metrics::PileupMetrics::create(std::move(pileup));
    if (!created.ok()) return std::move(created).error().context("Failed to calculate pileup metrics");
    MELTOVA_TRY(add_entropy(*created));
    return created;
}

Status PileupMetricsStage::step_into(pileup::Pileup pileup, std::vector<metrics::PileupMetrics>& records) {
    Status created = metrics::PileupMetrics::create_at_end(std::move(pileup), records);
    if (!created.ok()) return std::move(created).error().context("Failed to calculate pileup metrics");
    Status added = add_entropy(records.back());
    if (!added.ok()) records.pop_back();
    return added;
}

PileupMetricsStream::PileupMetricsStream(PileupStream pileups, std::shared_ptr<const sequence::Segment> segment)
    : pileups_(std::move(pileups)), segment_(std::move(segment)), stage_(*segment_) {}

std::optional<Result<metrics::PileupMetrics>> PileupMetricsStream::next() {
    if (done_) return std::nullopt;
    auto pileup = pileups_.next();
    if (!pileup.ok()) {
        done_ = true;
        return Result<metrics::PileupMetrics>(std::move(pileup).error());
    }
    if (!pileup->has_value()) {
        done_ = true;
        return std::nullopt;
    }
    return stage_.step(std::move(**pileup));
}

PileupMetricsStream calculate_pileup_metrics(PileupStream pileups, std::shared_ptr<const sequence::Segment> segment) {
    MELTOVA_SPAN(Info, "calculate_pileup_metrics");
    return PileupMetricsStream(std::move(pileups), std::move(segment));
}

}  // namespace meltova::process
