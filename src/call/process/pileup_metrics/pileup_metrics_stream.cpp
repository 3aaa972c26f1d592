#include "call/process/pileup_metrics/pileup_metrics_stream.hpp"

#include <utility>

#include "utils/logging.hpp"

namespace meltova::process {

namespace {

constexpr std::string_view kLogTarget = "meltova::call::process::pileup_metrics";

}  // namespace

Result<metrics::PileupMetrics> PileupMetricsStage::step(pileup::Pileup pileup) {
    auto created = metrics::PileupMetrics::create(std::move(pileup));
    if (!created.ok()) return std::move(created).error().context("Failed to calculate pileup metrics");
    metrics::PileupMetrics record = std::move(created).value();
    auto index = record.pileup.idx();
    if (!index.ok()) return std::move(index).error().context("Failed to calculate pileup metrics");
    record.pos_metrics.extended.region_entropy = entropy_.entropy_at(*index);
    return record;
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
