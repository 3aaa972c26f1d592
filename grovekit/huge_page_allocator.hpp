#pragma once

#include <cstddef>
#include <new>

namespace grovekit {

// Raw storage for large node arrays: at least `kHugePageBytes` are mapped straight from the system, aligned to and
// rounded up to whole huge pages and advised for transparent huge pages, so that filling them takes a few page
// faults instead of one per 4 KiB; smaller blocks come from operator new. The memory is not zeroed by this code.
inline constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;
void* allocate_huge_page_storage(std::size_t bytes);
void release_huge_page_storage(void* storage, std::size_t bytes) noexcept;

// A std allocator over that storage, for vectors of trivially copyable nodes.
//
// Thread safety: stateless; any thread may allocate and release.
template <class T>
struct HugePageAllocator {
    using value_type = T;

    HugePageAllocator() = default;
    template <class U>
    explicit HugePageAllocator(const HugePageAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
        return static_cast<T*>(allocate_huge_page_storage(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept { release_huge_page_storage(p, n * sizeof(T)); }

    template <class U>
    bool operator==(const HugePageAllocator<U>&) const noexcept {
        return true;
    }
};

}  // namespace grovekit
