/*
 * Reads and writes the stored form of a flat forest. Encoding writes a three-element array: the
 * four counts, the tree sizes, and one bin value holding every real node as 16 little-endian
 * bytes. Decoding reads the `Wire` fields. The nodes bin is read 1024 nodes at a time, and each
 * node is packed into 8 bytes until the first one that does not fit; from then on the nodes are
 * kept at 16 bytes. The result then goes to `from_packed` or `from_compact`, which validate it,
 * and any refusal from them comes back as a decoding error.
 */
#include "grovekit/flat_forest_wire.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <iterator>

#include <fmt/format.h>

namespace meltova::mpk {
namespace {

constexpr std::size_t kNodeBytes = sizeof(grovekit::FlatNode);
// The most node memory reserved from a declared length: 256 MiB, eight times the built-in model's three forests.
constexpr std::size_t kMaxReservedNodes = (std::size_t{256} << 20) / kNodeBytes;

// Assembles the bytes least significant first, so the result does not depend on the host's byte
// order.
std::uint32_t load_le32(const std::uint8_t* bytes) {
    return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
           std::uint32_t{bytes[3]} << 24;
}

// Node i of a chunk of stored nodes.
grovekit::FlatNode node_at(const std::uint8_t* chunk, std::size_t i) {
    // Each node holds left, right, feature index and the value's float bits, 4 bytes each at
    // offsets 0, 4, 8 and 12, the same layout `encode` writes.
    const std::uint8_t* b = chunk + i * kNodeBytes;
    return {static_cast<std::int32_t>(load_le32(b)), static_cast<std::int32_t>(load_le32(b + 4)), load_le32(b + 8),
            std::bit_cast<float>(load_le32(b + 12))};
}

void store_le32(std::uint32_t value, std::uint8_t* bytes) {
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

DecodeStatus Codec<grovekit::CompactNodes>::decode(Decoder& decoder, grovekit::CompactNodes& out) {
    constexpr std::string_view kExpecting = "raw bytes encoding a sequence of FlatNodes";
    Marker marker;
    MELTOVA_MPK_TRY(decoder.take_marker(marker));
    if (!marker.is_bin()) return decoder.invalid_type(marker, kExpecting);
    std::uint32_t length = 0;
    MELTOVA_MPK_TRY(decoder.read_length(marker, length));

    // Read a chunk at a time and packed on the way while every node fits; from the first node that does not, the
    // nodes so far are unpacked (bit for bit) and the rest kept as they are. Room for the declared length is
    // reserved up to a bound far above any real model; a longer value grows only as its bytes arrive.
    out = {};
    // Whole nodes only; the bytes left over are handled after the loop. For example, a length of
    // 40 gives 2 nodes here and 8 stray bytes later.
    std::size_t remaining = length / kNodeBytes;
    out.packed.reserve(std::min(remaining, kMaxReservedNodes));
    constexpr std::size_t kChunkNodes = 1024;
    std::array<std::uint8_t, kChunkNodes * kNodeBytes> chunk;
    std::array<grovekit::PackedNode, kChunkNodes> packed;
    while (remaining > 0) {
        const std::size_t step = std::min(remaining, kChunkNodes);
        MELTOVA_MPK_TRY(decoder.read_raw(std::span(chunk).first(step * kNodeBytes)));
        std::size_t i = 0;
        if (out.is_packed) {
            for (; i < step; ++i) {
                const std::optional<grovekit::PackedNode> node = grovekit::PackedForest::pack(node_at(chunk.data(), i));
                // `i` stops at the first node that `pack` refuses, so every node before it has
                // been packed.
                if (!node) break;
                packed[i] = *node;
            }
            out.packed.insert(out.packed.end(), packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(i));
            if (i < step) {
                out.is_packed = false;
                // Reserving the packed vector's capacity lets the unpacked copy hold the declared
                // length without growing again.
                out.nodes.reserve(out.packed.capacity());
                std::transform(out.packed.begin(), out.packed.end(), std::back_inserter(out.nodes),
                               grovekit::PackedForest::unpack);
                // Because `is_packed` is now false, later chunks skip packing, and the loop below
                // stores the rest of this chunk starting from `i`.
                out.packed = {};
            }
        }
        for (; i < step; ++i) out.nodes.push_back(node_at(chunk.data(), i));
        remaining -= step;
    }
    std::array<std::uint8_t, kNodeBytes> rest{};
    // The stray bytes are read off before the length is refused. When the length is a whole number
    // of nodes, this reads zero bytes.
    MELTOVA_MPK_TRY(decoder.read_raw(std::span(rest).first(length % kNodeBytes)));
    if (length % kNodeBytes != 0) {
        return Error::message(
            fmt::format("expected a multiple of {} bytes (FlatNode size), got {}", kNodeBytes, length));
    }
    return {};
}

void Codec<grovekit::FlatForest>::encode(Encoder& encoder, const grovekit::FlatForest& forest) {
    const grovekit::ForestMeta& meta = forest.meta();
    encoder.begin_array(3);
    encoder.begin_array(4);
    // Written in the field order of `ForestMeta` and of its codec.
    for (const std::uint32_t count : {meta.n_trees, meta.n_features, meta.max_tree_size, meta.max_depth}) {
        encoder.write_uint(count);
    }
    encoder.end_array();
    mpk::encode(encoder, std::vector<std::uint32_t>(forest.tree_sizes().begin(), forest.tree_sizes().end()));

    // Only the real nodes are stored; the padded array is rebuilt when the forest is loaded.
    const std::vector<grovekit::FlatNode> nodes = forest.compact_nodes();
    std::vector<std::uint8_t> bytes(nodes.size() * kNodeBytes);
    std::uint8_t* next = bytes.data();
    for (const grovekit::FlatNode& node : nodes) {
        // Signed child indices are stored as their bit patterns, and `node_at` casts them back to
        // signed, so they round-trip exactly.
        store_le32(static_cast<std::uint32_t>(node.left), next);
        store_le32(static_cast<std::uint32_t>(node.right), next + 4);
        store_le32(node.feature_index, next + 8);
        // The value is stored as raw float bits, so every float, NaN payloads and -0 included, is
        // kept exactly.
        store_le32(std::bit_cast<std::uint32_t>(node.value), next + 12);
        next += kNodeBytes;
    }
    encoder.write_bin(bytes);
    encoder.end_array();
}

DecodeStatus Codec<grovekit::FlatForest>::decode(Decoder& decoder, grovekit::FlatForest& out) {
    grovekit::Wire wire;
    MELTOVA_MPK_TRY(mpk::decode(decoder, wire));
    auto forest =
        wire.nodes.is_packed
            ? grovekit::FlatForest::from_packed(wire.meta, std::move(wire.tree_sizes), std::move(wire.nodes.packed))
            : grovekit::FlatForest::from_compact(wire.meta, std::move(wire.tree_sizes), wire.nodes.nodes);
    if (!forest.ok()) return Error::message(forest.error().message());
    out = std::move(forest).value();
    return {};
}

}  // namespace meltova::mpk
