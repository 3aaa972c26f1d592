#pragma once

#include <string_view>
#include <tuple>

#include "grovekit/forest.hpp"
#include "grovekit/tree/decision_tree.hpp"
#include "grovekit/tree/decision_tree_node.hpp"
#include "grovekit/tree/decision_tree_parameters.hpp"
#include "meltova-types/codec/codec.hpp"

// MessagePack forms of the forest records (single-forest model files). Every structure is written as the array of
// its fields in declaration order and read as that array or as a map keyed by field name or position. A tree is
// one nested value; the decoder's nesting limit of 1024 levels therefore bounds the depth of a readable tree.
//
//   auto forest = meltova::mpk::decode_value<grovekit::RandomForest>(source);

template <>
struct meltova::mpk::Codec<grovekit::MaxFeatures> {
    // A variant without payload as its name (or index), `Fraction` and `Value` as a one-entry map from name to
    // payload. `Callable` is written by name but cannot be read.
    static void encode(Encoder& encoder, const grovekit::MaxFeatures& value);
    static DecodeStatus decode(Decoder& decoder, grovekit::MaxFeatures& out);
};

template <>
struct meltova::mpk::Codec<grovekit::DecisionTreeParameters> {
    using P = grovekit::DecisionTreeParameters;
    static constexpr std::string_view expecting = "struct DecisionTreeParameters";
    static constexpr auto fields = std::make_tuple(
        mpk::field("max_depth", &P::max_depth), mpk::field("max_features", &P::max_features),
        mpk::field("min_samples_split", &P::min_samples_split), mpk::field("min_samples_leaf", &P::min_samples_leaf),
        mpk::field("random_state", &P::random_state));
};

template <>
struct meltova::mpk::Codec<grovekit::RandomForestParameters> {
    using P = grovekit::RandomForestParameters;
    static constexpr std::string_view expecting = "struct RandomForestParameters";
    static constexpr auto fields = std::make_tuple(mpk::field("decision_tree_parameters", &P::decision_tree_parameters),
                                                   mpk::field("n_estimators", &P::n_estimators),
                                                   mpk::field("seed", &P::seed), mpk::field("n_jobs", &P::n_jobs));
};

template <>
struct meltova::mpk::Codec<grovekit::DecisionTreeNode> {
    // Written without recursion; a tree nested deeper than the encoder's limit makes the encoder's status fail.
    static void encode(Encoder& encoder, const grovekit::DecisionTreeNode& node);
    static DecodeStatus decode(Decoder& decoder, grovekit::DecisionTreeNode& out);
};

template <>
struct meltova::mpk::Codec<grovekit::DecisionTree> {
    using T = grovekit::DecisionTree;
    static constexpr std::string_view expecting = "struct DecisionTree";
    static constexpr auto fields = std::make_tuple(mpk::field("decision_tree_parameters", &T::decision_tree_parameters),
                                                   mpk::field("node", &T::node));
};

template <>
struct meltova::mpk::Codec<grovekit::RandomForest> {
    using F = grovekit::RandomForest;
    static constexpr std::string_view expecting = "struct RandomForest";
    static constexpr auto fields = std::make_tuple(mpk::field("random_forest_parameters", &F::random_forest_parameters),
                                                   mpk::field("trees", &F::trees));
};
