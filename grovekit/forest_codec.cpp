/*
 * Reads and writes MaxFeatures and decision-tree nodes in MessagePack. MaxFeatures travels as a
 * named variant whose name is picked by the variant's alternative index. Nodes are written with an
 * explicit stack. They are read through a NodeRecord whose children are ChildNode values, so
 * reading recurses through the decoder once per tree level.
 */
#include "grovekit/forest_codec.hpp"

#include <array>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace grovekit {
namespace {

// Indexed by `MaxFeatures::kind.index()`, so this order must match the alternatives of that
// variant; `read_variant` returns positions in the same order.
constexpr std::array<std::string_view, 5> kMaxFeaturesNames = {"None", "Fraction", "Value", "Sqrt", "Callable"};
// Only Fraction and Value carry a payload: an f64 and an unsigned count.
constexpr std::array<meltova::mpk::VariantShape, 5> kMaxFeaturesShapes = {
    meltova::mpk::VariantShape::Unit, meltova::mpk::VariantShape::Newtype, meltova::mpk::VariantShape::Newtype,
    meltova::mpk::VariantShape::Unit, meltova::mpk::VariantShape::Unit};

// An owned child while it is read.
struct ChildNode {
    std::unique_ptr<DecisionTreeNode> node;
};

// The fields of a node as read, before they move into the node.
struct NodeRecord {
    std::optional<ChildNode> left_child;
    std::optional<ChildNode> right_child;
    std::optional<std::uint64_t> feature_index;
    std::optional<double> feature_value;
    std::optional<double> label;
};

}  // namespace
}  // namespace grovekit

template <>
struct meltova::mpk::Codec<grovekit::ChildNode> {
    static DecodeStatus decode(Decoder& decoder, grovekit::ChildNode& out) {
        // The node is allocated before decoding so that the nested call fills it in place; a nil
        // child leaves the optional empty and allocates nothing.
        out.node = std::make_unique<grovekit::DecisionTreeNode>();
        return Codec<grovekit::DecisionTreeNode>::decode(decoder, *out.node);
    }
};

template <>
struct meltova::mpk::Codec<grovekit::NodeRecord> {
    using N = grovekit::NodeRecord;
    static constexpr std::string_view expecting = "struct DecisionTreeNode";
    // Uses the same names and order as the encoder writes, so a written node reads back as this
    // record.
    static constexpr auto fields =
        std::make_tuple(mpk::field("left_child", &N::left_child), mpk::field("right_child", &N::right_child),
                        mpk::field("feature_index", &N::feature_index), mpk::field("feature_value", &N::feature_value),
                        mpk::field("label", &N::label));
};

namespace meltova::mpk {

void Codec<grovekit::MaxFeatures>::encode(Encoder& encoder, const grovekit::MaxFeatures& value) {
    const std::string_view name = grovekit::kMaxFeaturesNames[value.kind.index()];
    if (const auto* fraction = std::get_if<grovekit::MaxFeatures::Fraction>(&value.kind)) {
        encoder.begin_variant(name);
        encoder.write_f64(fraction->fraction);
        encoder.end_variant();
    } else if (const auto* count = std::get_if<grovekit::MaxFeatures::Value>(&value.kind)) {
        encoder.begin_variant(name);
        encoder.write_uint(count->count);
        encoder.end_variant();
    } else {
        encoder.write_unit_variant(name);
    }
}

DecodeStatus Codec<grovekit::MaxFeatures>::decode(Decoder& decoder, grovekit::MaxFeatures& out) {
    Marker marker;
    MELTOVA_MPK_TRY(decoder.peek_marker(marker));
    // Only strings, binaries, integers and maps can open a variant; any other marker is taken and
    // reported as the wrong type.
    if (!marker.is_str() && !marker.is_bin() && !marker.is_integer() && !marker.is_map()) {
        MELTOVA_MPK_TRY(decoder.take_marker(marker));
        return decoder.invalid_type(marker, "enum MaxFeaturesRepr");
    }
    std::size_t index = 0;
    MELTOVA_MPK_TRY(decoder.read_variant(grovekit::kMaxFeaturesNames, grovekit::kMaxFeaturesShapes, index));
    switch (index) {
        case 0:
            out.kind = grovekit::MaxFeatures::None{};
            return {};
        case 1: {
            double fraction = 0.0;
            MELTOVA_MPK_TRY(decoder.read_f64(fraction));
            out.kind = grovekit::MaxFeatures::Fraction{fraction};
            return {};
        }
        case 2: {
            std::uint64_t count = 0;
            MELTOVA_MPK_TRY(decoder.read_u64(count));
            out.kind = grovekit::MaxFeatures::Value{count};
            return {};
        }
        case 3:
            out.kind = grovekit::MaxFeatures::Sqrt{};
            return {};
        default:
            // Index 4, Callable, fails here even though the encoder writes it.
            return Error::message("MaxFeatures::Callable cannot be deserialized");
    }
}

void Codec<grovekit::DecisionTreeNode>::encode(Encoder& encoder, const grovekit::DecisionTreeNode& root) {
    // Each pending node remembers how far it is written: 0 nothing, 1 up to its left child, 2 up to its right one.
    std::vector<std::pair<const grovekit::DecisionTreeNode*, int>> pending{{&root, 0}};
    while (!pending.empty()) {
        // This reference is used only until the next emplace_back, which may reallocate. Every
        // push is followed at once by `continue`, so the reference is fetched afresh.
        auto& [node, stage] = pending.back();
        if (stage == 0) {
            encoder.begin_struct(5);
            encoder.field_name("left_child");
            stage = 1;
            if (node->left_child) {
                pending.emplace_back(node->left_child.get(), 0);
                continue;
            }
            encoder.write_nil();
        }
        if (stage == 1) {
            encoder.field_name("right_child");
            stage = 2;
            if (node->right_child) {
                pending.emplace_back(node->right_child.get(), 0);
                continue;
            }
            encoder.write_nil();
        }
        // Reached at stage 2, after both children are written, so the remaining fields follow them
        // in the struct's order.
        encoder.field_name("feature_index");
        mpk::encode(encoder, node->feature_index);
        encoder.field_name("feature_value");
        mpk::encode(encoder, node->feature_value);
        encoder.field_name("label");
        mpk::encode(encoder, node->label);
        encoder.end_struct();
        pending.pop_back();
    }
}

DecodeStatus Codec<grovekit::DecisionTreeNode>::decode(Decoder& decoder, grovekit::DecisionTreeNode& out) {
    grovekit::NodeRecord record;
    // Children are decoded inside this call, one nesting level per tree level.
    MELTOVA_MPK_TRY(mpk::decode(decoder, record));
    grovekit::DecisionTreeNode node;
    if (record.left_child) node.left_child = std::move(record.left_child->node);
    if (record.right_child) node.right_child = std::move(record.right_child->node);
    node.feature_index = record.feature_index;
    node.feature_value = record.feature_value;
    node.label = record.label;
    // `out` is assigned only after the whole record has decoded, so a failure leaves it untouched.
    out = std::move(node);
    return {};
}

}  // namespace meltova::mpk
