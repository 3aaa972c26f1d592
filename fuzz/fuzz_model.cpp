// The decompressed content of model files: a combined model (`--ml-model`, three flat forests with their Platt
// pairs) and a single-forest file (`ml pack`). Every decoded forest is walked as scoring and packing walk it.
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "grovekit/flat_forest.hpp"
#include "grovekit/forest_codec.hpp"
#include "grovekit/matrix_view.hpp"
#include "meltova-types/codec/byte_source.hpp"
#include "meltova-types/codec/codec.hpp"
#include "metrics/ml/types.hpp"

namespace {

using namespace meltova;

// Rows wider than this are not walked: the harness would spend its time filling them.
constexpr std::uint32_t kMaxWalkedFeatures = 4096;
// The feature count a single forest is packed with.
constexpr std::uint64_t kPackedFeatures = 64;

void walk(const grovekit::FlatForest& forest, const ml::PlattScaling& platt) {
    const std::uint32_t features = forest.meta().n_features;
    if (features > kMaxWalkedFeatures) return;
    // Two rows: one below every threshold, one NaN (sent right at every node).
    std::vector<float> rows(std::size_t{features} * 2, -1.0e30F);
    std::fill(rows.begin() + features, rows.end(), std::numeric_limits<float>::quiet_NaN());
    auto single = forest.predict_row(std::span<const float>(rows.data(), features));
    if (single.ok()) (void)platt.probability(*single);
    (void)forest.predict(grovekit::MatrixView<const float>::row_major(rows.data(), 2, features));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    {
        mpk::MemorySource source(bytes);
        auto model = mpk::decode_value<ml::MeltovaFlatModel>(source);
        if (model.ok()) {
            for (const ml::MlModelKind kind : {ml::MlModelKind::Cpg, ml::MlModelKind::DenovoCpg, ml::MlModelKind::Others}) {
                walk(model->forest(kind), model->platt(kind));
            }
        }
    }
    {
        mpk::MemorySource source(bytes);
        auto forest = mpk::decode_value<grovekit::RandomForest>(source);
        if (forest.ok()) {
            auto flat = grovekit::FlatForest::from_forest(*forest, kPackedFeatures);
            if (flat.ok()) walk(*flat, ml::PlattScaling{});
        }
    }
    return 0;
}
