#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "grovekit/flat_forest.hpp"
#include "grovekit/flat_forest_wire.hpp"
#include "meltova-types/codec/codec.hpp"

namespace meltova::ml {

// The feature set a combined model was trained on; it picks the feature calculator. Serialised by name.
enum class MlFeatureSet : std::uint8_t { Standard, Simple };

// "Standard", "Simple".
std::string_view debug_string(MlFeatureSet set) noexcept;

// The feature set of a `--ml-features` value: "simple", else the standard set.
constexpr MlFeatureSet feature_set_of_option(std::string_view value) noexcept {
    return value == "simple" ? MlFeatureSet::Simple : MlFeatureSet::Standard;
}

// The calibration of a forest mean s: the probability 1 / (1 + exp(a * s + b)).
//
// Thread safety: a value type.
struct PlattScaling {
    double a = 1.0;
    double b = 0.0;

    // The calibrated probability, computed so that no intermediate overflows; 0.0 when it is not finite.
    double probability(double mean) const noexcept;

    friend bool operator==(const PlattScaling&, const PlattScaling&) = default;
};

// The model a candidate allele is scored with.
enum class MlModelKind : std::uint8_t { Cpg, DenovoCpg, Others };

// "Cpg", "DenovoCpg", "Others".
std::string_view debug_string(MlModelKind kind) noexcept;

// The combined model: one flat forest per model kind, their Platt pairs and the feature set of their training
// rows. The field order is the stored order (an array of seven, or a map keyed by field name); the Platt pairs and
// the feature set may be missing from the end of the array and from the map, and then take their defaults.
//
// Ownership: owns its forests. Immutable once read.
// Thread safety: shared read-only by any number of threads.
struct MeltovaFlatModel {
    grovekit::FlatForest cpg;
    grovekit::FlatForest denovo;
    grovekit::FlatForest others;
    PlattScaling cpg_platt;
    PlattScaling denovo_platt;
    PlattScaling others_platt;
    MlFeatureSet feature_set = MlFeatureSet::Standard;

    const grovekit::FlatForest& forest(MlModelKind kind) const noexcept;
    const PlattScaling& platt(MlModelKind kind) const noexcept;
};

}  // namespace meltova::ml

template <>
struct meltova::mpk::Codec<meltova::ml::MlFeatureSet> {
    static constexpr std::array<std::string_view, 2> variants = {"Standard", "Simple"};
    static constexpr std::size_t to_index(meltova::ml::MlFeatureSet set) noexcept {
        return static_cast<std::size_t>(set);
    }
    static constexpr meltova::ml::MlFeatureSet from_index(std::size_t index) noexcept {
        return static_cast<meltova::ml::MlFeatureSet>(index);
    }
};

template <>
struct meltova::mpk::Codec<meltova::ml::PlattScaling> {
    using T = meltova::ml::PlattScaling;
    static constexpr std::string_view expecting = "struct PlattScaling";
    static constexpr auto fields = std::make_tuple(mpk::field("a", &T::a), mpk::field("b", &T::b));
};

template <>
struct meltova::mpk::Codec<meltova::ml::MeltovaFlatModel> {
    using T = meltova::ml::MeltovaFlatModel;
    static constexpr std::string_view expecting = "struct MeltovaFlatModel";
    static constexpr auto fields = std::make_tuple(
        mpk::field("cpg", &T::cpg), mpk::field("denovo", &T::denovo), mpk::field("others", &T::others),
        mpk::defaulted_field("cpg_platt", &T::cpg_platt), mpk::defaulted_field("denovo_platt", &T::denovo_platt),
        mpk::defaulted_field("others_platt", &T::others_platt), mpk::defaulted_field("feature_set", &T::feature_set));
};
