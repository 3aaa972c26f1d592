#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <utility>

#include <gtest/gtest.h>

#include "grovekit/gpu/gpu_context.hpp"
#include "grovekit/gpu/gpu_error.hpp"
#include "grovekit/gpu/gpu_forest.hpp"
#include "metrics/ml/gpu_model.hpp"
#include "metrics/ml/types.hpp"

// GPU forests and worker forks for the scoring-step tests.
namespace meltova::calc_ml_test {

// True when a Vulkan device exists; any other set-up failure fails the test.
inline bool gpu_present() {
    auto context = grovekit::GpuContext::create();
    if (context) return true;
    EXPECT_EQ(context.error().message(), grovekit::kNoAdapterMessage) << context.error().one_line();
    return false;
}

#define SKIP_WITHOUT_GPU() \
    if (!::meltova::calc_ml_test::gpu_present()) GTEST_SKIP() << "no Vulkan device"

inline grovekit::GpuForest upload(const grovekit::FlatForest& forest) {
    auto uploaded = grovekit::GpuForest::from_flat_forest(forest, 40000);
    EXPECT_TRUE(uploaded.ok()) << uploaded.error().one_line();
    return std::move(uploaded).value();
}

inline grovekit::GpuForest fork(const grovekit::GpuForest& forest, std::size_t batch_rows) {
    auto forked = forest.fork(batch_rows);
    EXPECT_TRUE(forked.ok()) << forked.error().one_line();
    // A loaded test machine running lavapipe can outlast the default time-out.
    forked->set_timeout(std::chrono::minutes(5));
    return std::move(forked).value();
}

// A worker's GPU slot: forks, with batches of `batch_rows`, of the model's three forests on the GPU (forks keep
// the uploaded forests alive).
inline std::optional<ml::GpuMeltovaModel> gpu_forks(const ml::MeltovaFlatModel& model, std::size_t batch_rows = 40000) {
    return ml::GpuMeltovaModel{fork(upload(model.cpg), batch_rows), fork(upload(model.denovo), batch_rows),
                               fork(upload(model.others), batch_rows)};
}

}  // namespace meltova::calc_ml_test
