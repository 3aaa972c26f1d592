#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "grovekit/forest.hpp"
#include "grovekit/forest_codec.hpp"
#include "grovekit/tree_builders.hpp"
#include "meltova-types/codec/byte_sink.hpp"
#include "meltova-types/codec/codec.hpp"
#include "meltova-types/codec/lz4_frame_writer.hpp"
#include "support/files.hpp"

namespace meltova::pack_test {

using grovekit::testing::internal;
using grovekit::testing::leaf;

// One LZ4 frame around the content, with the record stream's settings (any valid frame is accepted).
inline std::vector<std::uint8_t> frame(std::span<const std::uint8_t> content) {
    auto sink = std::make_unique<mpk::VectorSink>();
    mpk::VectorSink* bytes = sink.get();
    auto writer = mpk::Lz4FrameWriter::create(std::move(sink), mpk::Lz4FrameSettings::record_stream());
    EXPECT_TRUE(writer.ok());
    EXPECT_TRUE((*writer)->write(content).ok());
    EXPECT_TRUE((*writer)->finish().ok());
    return bytes->bytes();
}

template <class T>
std::vector<std::uint8_t> encoded(const T& value, mpk::Encoder::StructForm form = mpk::Encoder::StructForm::Array) {
    mpk::Encoder encoder(form);
    EXPECT_TRUE(mpk::encode_value(encoder, value).ok());
    return {encoder.bytes().begin(), encoder.bytes().end()};
}

// Three small forests, told apart by their shapes, thresholds and labels.
inline grovekit::RandomForest cpg_forest() {
    std::vector<std::unique_ptr<grovekit::DecisionTreeNode>> roots;
    roots.push_back(internal(0, 0.5, leaf(0.0), leaf(1.0)));
    roots.push_back(internal(3, 2.25, internal(1, -1.0, leaf(0.25), leaf(0.5)), leaf(0.75)));
    return grovekit::testing::forest_of(std::move(roots));
}

inline grovekit::RandomForest denovo_forest() {
    std::vector<std::unique_ptr<grovekit::DecisionTreeNode>> roots;
    roots.push_back(internal(5, 10.0, leaf(0.125), internal(2, 3.5, leaf(0.375), leaf(0.875))));
    return grovekit::testing::forest_of(std::move(roots));
}

inline grovekit::RandomForest others_forest() {
    std::vector<std::unique_ptr<grovekit::DecisionTreeNode>> roots;
    roots.push_back(leaf(0.0625));
    roots.push_back(internal(4, 0.0, leaf(0.1), leaf(0.9)));
    roots.push_back(internal(7, 1e3, leaf(0.2), leaf(0.8)));
    return grovekit::testing::forest_of(std::move(roots));
}

// A forest of full trees of the given depth with distinct thresholds and labels: a combined model of a few KiB.
inline grovekit::RandomForest bushy_forest(int n_trees, int depth) {
    double next = 0.0;
    const auto grow = [&next](const auto& self, int levels) -> std::unique_ptr<grovekit::DecisionTreeNode> {
        next += 0.6180339887;
        if (levels == 0) return leaf(next);
        const double threshold = next;
        auto left = self(self, levels - 1);
        return internal(static_cast<std::uint64_t>(levels), threshold, std::move(left), self(self, levels - 1));
    };
    std::vector<std::unique_ptr<grovekit::DecisionTreeNode>> roots;
    for (int t = 0; t < n_trees; ++t) roots.push_back(grow(grow, depth));
    return grovekit::testing::forest_of(std::move(roots));
}

// Writes a single-forest model file: the forest in MessagePack inside one LZ4 frame.
inline void write_forest(const std::filesystem::path& path, const grovekit::RandomForest& forest,
                         mpk::Encoder::StructForm form = mpk::Encoder::StructForm::Array) {
    test_support::write_file(path, frame(encoded(forest, form)));
}

}  // namespace meltova::pack_test
