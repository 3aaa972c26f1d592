/*
 * Provides name strings for the enums, the overflow-free Platt sigmoid, and the kind-to-member
 * lookups of the combined model. Each switch ends in a break that falls to the Others return, so a
 * value outside the listed enumerators maps to Others.
 */
#include "metrics/ml/types.hpp"

#include <cmath>

namespace meltova::ml {

std::string_view debug_string(MlFeatureSet set) noexcept { return set == MlFeatureSet::Simple ? "Simple" : "Standard"; }

std::string_view debug_string(MlModelKind kind) noexcept {
    switch (kind) {
        case MlModelKind::Cpg:
            return "Cpg";
        case MlModelKind::DenovoCpg:
            return "DenovoCpg";
        case MlModelKind::Others:
            break;
    }
    return "Others";
}

// Both branches compute 1 / (1 + exp(t)). For t >= 0 it is written as exp(-t) / (1 + exp(-t)), so
// exp never receives a large positive argument. Example: a = -2, b = 1 and mean = 1 give t = -1
// and p ≈ 0.731.
double PlattScaling::probability(double mean) const noexcept {
    const double t = a * mean + b;
    double p = 0.0;
    if (t >= 0.0) {
        const double e = std::exp(-t);
        p = e / (1.0 + e);
    } else {
        // Also taken when t is NaN.
        p = 1.0 / (1.0 + std::exp(t));
    }
    // A NaN t yields a NaN p, which is returned as 0.0.
    if (!std::isfinite(p) || p > 1.0) return 0.0;
    return p;
}

const grovekit::FlatForest& MeltovaFlatModel::forest(MlModelKind kind) const noexcept {
    switch (kind) {
        case MlModelKind::Cpg:
            return cpg;
        case MlModelKind::DenovoCpg:
            return denovo;
        case MlModelKind::Others:
            break;
    }
    return others;
}

const PlattScaling& MeltovaFlatModel::platt(MlModelKind kind) const noexcept {
    switch (kind) {
        case MlModelKind::Cpg:
            return cpg_platt;
        case MlModelKind::DenovoCpg:
            return denovo_platt;
        case MlModelKind::Others:
            break;
    }
    return others_platt;
}

}  // namespace meltova::ml
