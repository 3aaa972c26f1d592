#include "grovekit/huge_page_allocator.hpp"

#include <cstdint>

#include <sys/mman.h>

namespace grovekit {
namespace {

std::size_t round_up(std::size_t bytes) { return (bytes + kHugePageBytes - 1) & ~(kHugePageBytes - 1); }

}  // namespace

void* allocate_huge_page_storage(std::size_t bytes) {
    if (bytes < kHugePageBytes) return ::operator new(bytes);
    const std::size_t size = round_up(bytes);
    // Map one huge page more than needed and unmap the unaligned ends.
    void* mapped = ::mmap(nullptr, size + kHugePageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    const auto begin = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = round_up(begin);
    if (aligned > begin) ::munmap(mapped, aligned - begin);
    const std::size_t tail = kHugePageBytes - (aligned - begin);
    if (tail > 0) ::munmap(reinterpret_cast<void*>(aligned + size), tail);
    // Without transparent huge pages the advice fails and the mapping works with small pages.
    ::madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(aligned);
}

void release_huge_page_storage(void* storage, std::size_t bytes) noexcept {
    if (bytes < kHugePageBytes) {
        ::operator delete(storage);
        return;
    }
    ::munmap(storage, round_up(bytes));
}

}  // namespace grovekit
