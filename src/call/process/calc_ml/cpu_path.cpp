#include <optional>
#include <string_view>

#include "call/process/calc_ml/calc_ml.hpp"
#include "call/process/calc_ml/scoring_rules.hpp"
#include "utils/logging.hpp"

namespace meltova::process::calc_ml {

namespace {

constexpr std::string_view kLogTarget = "meltova::call::process::calc_ml";

void add_ml_metrics(std::vector<metrics::PileupMetrics>& records, std::size_t index, const ml::MachineLearning& model) {
    MELTOVA_SPAN(Debug, "add_ml_metrics");
    metrics::PileupMetrics& record = records[index];
    if (!qualifies(record)) {
        mark_not_scored(record);
        return;
    }
    const metrics::PileupMetrics* prev = previous_neighbour(records, index);
    const metrics::PileupMetrics* next = next_neighbour(records, index);
    for (metrics::Alt& alt : record.alts) {
        const std::optional<ml::MlPrediction> prediction = model.predict({record, alt.metrics}, prev, next);
        if (!prediction) {
            MELTOVA_DEBUG("No ML prediction made", log::kv("pos", record.pileup.pos),
                          log::kv("ref_base", types::to_char(record.pileup.reference_base)),
                          log::kv("alt_base", types::to_char(alt.base)));
            continue;
        }
        set_score(alt, prediction->score, prediction->threshold);
    }
}

}  // namespace

Status add_ml_metrics_vec(std::vector<metrics::PileupMetrics>& records, const ml::MachineLearning& model) {
    if (!model.model) return success();
    for (std::size_t i = 0; i < records.size(); ++i) add_ml_metrics(records, i, model);
    return success();
}

}  // namespace meltova::process::calc_ml
