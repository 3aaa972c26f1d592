/*
 * Checks the huge-page allocator directly and through PackedNodes. Blocks below, at and above
 * kHugePageBytes must be non-null and writable to the last byte, and blocks of at least one huge
 * page must start on a huge-page boundary. A node container grown past three huge pages must keep
 * every element and survive copying.
 */
#include "grovekit/huge_page_allocator.hpp"

#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

#include "grovekit/packed_forest.hpp"

namespace grovekit {
namespace {

TEST(HugePageAllocator, GivesWholeWritableBlocksOfEverySize) {
    for (const std::size_t bytes :
         {std::size_t{24}, kHugePageBytes - 1, kHugePageBytes, kHugePageBytes + 1, 3 * kHugePageBytes + 12345}) {
        void* storage = allocate_huge_page_storage(bytes);
        ASSERT_NE(storage, nullptr) << bytes;
        // Alignment is only required once a block spans at least one huge page.
        if (bytes >= kHugePageBytes) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(storage) % kHugePageBytes, 0U) << bytes;
        }
        std::memset(storage, 0xA5, bytes);
        EXPECT_EQ(static_cast<unsigned char*>(storage)[bytes - 1], 0xA5) << bytes;
        release_huge_page_storage(storage, bytes);
    }
}

TEST(HugePageAllocator, KeepsNodesAsAVectorGrowsPastAHugePage) {
    PackedNodes nodes;
    // Enough nodes to fill three huge pages, so the vector regrows across page-sized blocks.
    constexpr std::uint32_t kCount = 3 * kHugePageBytes / sizeof(PackedNode);
    for (std::uint32_t i = 0; i < kCount; ++i) nodes.push_back({static_cast<float>(i), i});
    for (std::uint32_t i = 0; i < kCount; ++i) {
        ASSERT_EQ(nodes[i].word, i);
        ASSERT_EQ(nodes[i].value, static_cast<float>(i));
    }
    // The copy must keep all nodes after nodes itself is reset to empty.
    PackedNodes copy = nodes;
    nodes = {};
    EXPECT_EQ(copy.back().word, kCount - 1);
}

}  // namespace
}  // namespace grovekit
