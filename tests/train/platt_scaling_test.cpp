/*
 * Tests fit_platt_scaling on three kinds of input: labels drawn from a known calibration,
 * well-separated forest means with a NaN among them, and means that fall as the label rises. drawn
 * builds a seeded sample, and log_likelihood scores any PlattScaling against it. With these the
 * first test checks that the fit lies near the true parameters and also sits at a local maximum.
 */
#include "train/platt_scaling.hpp"

#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace meltova::train {
namespace {

// Labels drawn with probability 1 / (1 + exp(a * mean + b)) for known (a, b), means uniform in [0, 1].
struct Sample {
    std::vector<double> means;
    std::vector<double> labels;
};

// The fixed seed makes every run draw the same sample. With a = -8 and b = 4, a mean of 0 gives
// label 1 with probability 1 / (1 + e^4), about 0.018. A mean of 0.5 gives 0.5, and a mean of 1
// gives about 0.982.
Sample drawn(double a, double b, std::size_t n) {
    std::mt19937_64 generator(5);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    Sample sample;
    for (std::size_t i = 0; i < n; ++i) {
        const double mean = uniform(generator);
        sample.means.push_back(mean);
        sample.labels.push_back(uniform(generator) < 1.0 / (1.0 + std::exp(a * mean + b)) ? 1.0 : 0.0);
    }
    return sample;
}

// Bernoulli log-likelihood: log p for a label of 1.0, and log(1 - p) for any other label.
double log_likelihood(const Sample& sample, const ml::PlattScaling& platt) {
    double sum = 0.0;
    for (std::size_t i = 0; i < sample.means.size(); ++i) {
        const double p = platt.probability(sample.means[i]);
        sum += sample.labels[i] == 1.0 ? std::log(p) : std::log(1.0 - p);
    }
    return sum;
}

TEST(PlattScaling, RecoversTheCalibrationOfDrawnLabels) {
    const Sample sample = drawn(-8.0, 4.0, 20000);
    const ml::PlattScaling platt = fit_platt_scaling(sample.means, sample.labels);
    EXPECT_NEAR(platt.a, -8.0, 0.5);
    EXPECT_NEAR(platt.b, 4.0, 0.3);
    // A maximum: every step away lowers the likelihood.
    const double best = log_likelihood(sample, platt);
    // Steps of 0.05 on a and on b, in each direction.
    for (const auto& [da, db] : {std::pair{0.05, 0.0}, {-0.05, 0.0}, {0.0, 0.05}, {0.0, -0.05}}) {
        EXPECT_LT(log_likelihood(sample, {platt.a + da, platt.b + db}), best);
    }
}

TEST(PlattScaling, MapsSeparatedMeansNearTheirLabelsAndSkipsNaN) {
    // Out-of-bag means of a forest that separates well: positives near 1, negatives near 0.
    std::vector<double> means;
    std::vector<double> labels;
    // Each of the 200 rounds adds one positive with a mean from 0.7 to 0.97 and four negatives
    // with means from 0 to 0.27.
    for (int i = 0; i < 200; ++i) {
        means.push_back(0.7 + 0.3 * (i % 10) / 10.0);
        labels.push_back(1.0);
        for (int j = 0; j < 4; ++j) {
            means.push_back(0.3 * ((i + j) % 10) / 10.0);
            labels.push_back(0.0);
        }
    }
    // A NaN mean labelled 1 is added; the checks below must hold with it present.
    means.push_back(std::nan(""));
    labels.push_back(1.0);
    const ml::PlattScaling platt = fit_platt_scaling(means, labels);
    // Since the probability is 1 / (1 + exp(a * mean + b)), it rises with the mean only when a is
    // negative.
    EXPECT_LT(platt.a, 0.0);
    EXPECT_TRUE(std::isfinite(platt.b));
    EXPECT_GT(platt.probability(1.0), 0.95);
    EXPECT_LT(platt.probability(0.0), 0.05);
}

TEST(PlattScaling, GivesAPositiveSlopeWhenTheMeansFallWithTheLabel) {
    // Labels of 1 sit at low means, so the fitted probability must fall as the mean rises, which
    // needs a positive a.
    const std::vector<double> means = {0.9, 0.8, 0.95, 0.1, 0.2, 0.05};
    const std::vector<double> labels = {0.0, 0.0, 0.0, 1.0, 1.0, 1.0};
    EXPECT_GT(fit_platt_scaling(means, labels).a, 0.0);
}

}  // namespace
}  // namespace meltova::train
