#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "grovekit/flat_forest.hpp"
#include "metrics/ml/types.hpp"

// Small combined models for the loading and scoring tests.
namespace meltova::ml_test {

// A forest of one tree that is a single leaf: its mean is `value` for every row.
inline grovekit::FlatForest constant_forest(std::uint32_t n_features, float value) {
    const grovekit::FlatNode leaf{-1, -1, 0, value};
    return *grovekit::FlatForest::from_compact({1, n_features, 1, 0}, {1}, std::span(&leaf, 1));
}

// Standard widths, means 0.25 (cpg), 0.5 (denovo), 0.75 (others), the Platt pairs and feature set given.
inline ml::MeltovaFlatModel small_model(ml::PlattScaling cpg = {}, ml::PlattScaling denovo = {},
                                        ml::PlattScaling others = {},
                                        ml::MlFeatureSet set = ml::MlFeatureSet::Standard) {
    ml::MeltovaFlatModel model;
    const std::uint32_t widths[3] = {set == ml::MlFeatureSet::Simple ? 50U : 55U,
                                     set == ml::MlFeatureSet::Simple ? 50U : 56U,
                                     set == ml::MlFeatureSet::Simple ? 50U : 54U};
    model.cpg = constant_forest(widths[0], 0.25F);
    model.denovo = constant_forest(widths[1], 0.5F);
    model.others = constant_forest(widths[2], 0.75F);
    model.cpg_platt = cpg;
    model.denovo_platt = denovo;
    model.others_platt = others;
    model.feature_set = set;
    return model;
}

// A fresh directory under the system's temporary directory, removed with its content at the end of the scope.
class TempDir {
  public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "meltova-ml-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string file(const std::string& name) const { return (path_ / name).string(); }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

}  // namespace meltova::ml_test
