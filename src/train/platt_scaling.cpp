/*
 * Fits Platt's two-parameter sigmoid to forest means. fit_platt_scaling counts the non-NaN
 * positives and negatives, replaces the labels with smoothed targets, then takes Newton steps on
 * objective using the 2x2 Hessian. Each step is halved until it passes a sufficient-decrease test.
 * The fit stops on a small gradient, after 100 iterations, or when the step falls below 1e-10, and
 * returns the last accepted pair.
 */
#include "train/platt_scaling.hpp"

#include <cmath>
#include <cstddef>
#include <vector>

namespace meltova::train {

namespace {

// target holds the smoothed target, not the raw label.
struct Example {
    double mean;
    double target;
};

// The negative log-likelihood of the targets under (a, b), computed without overflow.
double objective(const std::vector<Example>& examples, double a, double b) {
    double sum = 0.0;
    for (const Example& e : examples) {
        const double t = e.mean * a + b;
        // Both branches equal target * t + log(1 + exp(-t)), rearranged so exp only ever gets a
        // non-positive argument; for example, t = 800 evaluates exp(-800), never exp(800).
        sum += t >= 0.0 ? e.target * t + std::log1p(std::exp(-t)) : (e.target - 1.0) * t + std::log1p(std::exp(t));
    }
    return sum;
}

}  // namespace

ml::PlattScaling fit_platt_scaling(std::span<const double> means, std::span<const double> labels) {
    std::size_t positives = 0;
    std::size_t negatives = 0;
    // Only indexes present in both spans count; a label of exactly 1.0 is positive and any other
    // value negative.
    for (std::size_t i = 0; i < means.size() && i < labels.size(); ++i) {
        if (std::isnan(means[i])) continue;
        (labels[i] == 1.0 ? positives : negatives) += 1;
    }
    // For example, 4000 positives and 16000 negatives give high = 4001/4002 ≈ 0.99975 and low =
    // 1/16002 ≈ 0.0000625; with no positives, high is 0.5.
    const double high = (static_cast<double>(positives) + 1.0) / (static_cast<double>(positives) + 2.0);
    const double low = 1.0 / (static_cast<double>(negatives) + 2.0);
    std::vector<Example> examples;
    examples.reserve(positives + negatives);
    for (std::size_t i = 0; i < means.size() && i < labels.size(); ++i) {
        if (!std::isnan(means[i])) examples.push_back({means[i], labels[i] == 1.0 ? high : low});
    }

    constexpr int kMaxIterations = 100;
    constexpr double kMinStep = 1e-10;
    constexpr double kSigma = 1e-12;  // keeps the Hessian positive definite
    constexpr double kEpsilon = 1e-5;
    double a = 0.0;
    // Starts where the sigmoid gives every example the smoothed base rate; for example, 4000
    // positives and 16000 negatives give b = log(16001/4001) ≈ 1.386 and a probability of 0.2.
    double b = std::log((static_cast<double>(negatives) + 1.0) / (static_cast<double>(positives) + 1.0));
    double value = objective(examples, a, b);
    for (int iteration = 0; iteration < kMaxIterations; ++iteration) {
        double h11 = kSigma;
        double h22 = kSigma;
        double h21 = 0.0;
        double g1 = 0.0;
        double g2 = 0.0;
        for (const Example& e : examples) {
            const double t = e.mean * a + b;
            // p: the probability of a positive, q = 1 - p.
            double p = 0.0;
            double q = 0.0;
            // The same sign split as objective, with p = 1 / (1 + exp(t)) computed without
            // overflow.
            if (t >= 0.0) {
                const double x = std::exp(-t);
                p = x / (1.0 + x);
                q = 1.0 / (1.0 + x);
            } else {
                const double x = std::exp(t);
                p = 1.0 / (1.0 + x);
                q = x / (1.0 + x);
            }
            // p * q is the second derivative of each term; together with kSigma it builds the
            // Hessian.
            const double d2 = p * q;
            h11 += e.mean * e.mean * d2;
            h22 += d2;
            h21 += e.mean * d2;
            const double d1 = e.target - p;
            g1 += e.mean * d1;
            g2 += d1;
        }
        // Converged when both gradient components are below 1e-5. With no examples both stay 0, so
        // the starting pair (0, log 1 = 0) is returned.
        if (std::abs(g1) < kEpsilon && std::abs(g2) < kEpsilon) break;
        // Solves H · (da, db) = -g by Cramer's rule. If every mean equals m, then det = kSigma *
        // (m²S + S + kSigma) with S the sum of p * q, so it stays above zero.
        const double det = h11 * h22 - h21 * h21;
        const double da = -(h22 * g1 - h21 * g2) / det;
        const double db = -(-h21 * g1 + h11 * g2) / det;
        const double gd = g1 * da + g2 * db;
        double step = 1.0;
        while (step >= kMinStep) {
            const double next_a = a + step * da;
            const double next_b = b + step * db;
            const double next_value = objective(examples, next_a, next_b);
            // Armijo test with factor 1e-4: along a descent direction gd is negative, so the new
            // value must fall below the old one.
            if (next_value < value + 0.0001 * step * gd) {
                a = next_a;
                b = next_b;
                value = next_value;
                break;
            }
            step /= 2.0;
        }
        // No step of at least 1e-10 lowered the objective, so the last accepted pair is kept.
        if (step < kMinStep) break;
    }
    return {a, b};
}

}  // namespace meltova::train
