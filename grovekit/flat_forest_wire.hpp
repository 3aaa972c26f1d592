#pragma once

#include <cstdint>
#include <string_view>
#include <tuple>
#include <vector>

#include "grovekit/flat_forest.hpp"
#include "meltova-types/codec/codec.hpp"

// The stored form of a flat forest, `Wire`: the array of `meta` (the four counts), `tree_sizes` (one count per
// tree) and `nodes` (one bin value holding the real nodes of every tree one after another, 16 little-endian bytes
// each; filler nodes are not stored). Read also as a map keyed by field name or position. Reading packs the nodes
// as they arrive and validates the forest; every refusal is a decoding error.
//
//   MELTOVA_TRY(meltova::mpk::encode_value(encoder, forest));
//   auto forest = meltova::mpk::decode_value<grovekit::FlatForest>(source);

namespace grovekit {

// The real nodes of a stored forest, as its `nodes` bin value: packed as they are read while every node fits the
// packing (`packed`), else as 16-byte nodes (`nodes`).
struct CompactNodes {
    bool is_packed = true;
    PackedNodes packed;
    std::vector<FlatNode> nodes;
};

// The three fields of the stored form as read, before the padded array is built.
struct Wire {
    ForestMeta meta;
    std::vector<std::uint32_t> tree_sizes;
    CompactNodes nodes;
};

}  // namespace grovekit

template <>
struct meltova::mpk::Codec<grovekit::ForestMeta> {
    using M = grovekit::ForestMeta;
    static constexpr std::string_view expecting = "struct ForestMeta";
    static constexpr auto fields =
        std::make_tuple(mpk::field("n_trees", &M::n_trees), mpk::field("n_features", &M::n_features),
                        mpk::field("max_tree_size", &M::max_tree_size), mpk::field("max_depth", &M::max_depth));
};

template <>
struct meltova::mpk::Codec<grovekit::CompactNodes> {
    static DecodeStatus decode(Decoder& decoder, grovekit::CompactNodes& out);
};

template <>
struct meltova::mpk::Codec<grovekit::Wire> {
    using W = grovekit::Wire;
    static constexpr std::string_view expecting = "struct Wire";
    static constexpr auto fields = std::make_tuple(
        mpk::field("meta", &W::meta), mpk::field("tree_sizes", &W::tree_sizes), mpk::field("nodes", &W::nodes));
};

template <>
struct meltova::mpk::Codec<grovekit::FlatForest> {
    static void encode(Encoder& encoder, const grovekit::FlatForest& forest);
    static DecodeStatus decode(Decoder& decoder, grovekit::FlatForest& out);
};
