/*
 * Builds an estimate's debug text from the genotype's debug string and the probability debug
 * strings of its likelihood and confidence.
 */
#include "metrics/estimated_genotype.hpp"

#include <fmt/format.h>

namespace meltova::metrics {

std::string debug_string(const EstimatedGenotype& estimate) {
    return fmt::format("EstimatedGenotype {{ genotype: {}, likelihood: {}, confidence: {} }}",
                       debug_string(estimate.genotype), types::debug_string(estimate.likelihood),
                       types::debug_string(estimate.confidence));
}

}  // namespace meltova::metrics
