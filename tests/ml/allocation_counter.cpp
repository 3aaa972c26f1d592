/*
 * Replaces the global operator new and delete of the test program with malloc and free. While an
 * AllocationCounter exists, each allocation and its size are counted in process-wide atomics. A
 * counter's constructor zeroes both totals before turning counting on, and its destructor turns
 * counting off. A second counter alive at the same time would therefore reset the first one's
 * totals.
 */
#include "allocation_counter.hpp"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> g_counting{false};
std::atomic<std::size_t> g_count{0};
std::atomic<std::size_t> g_bytes{0};

void* allocate(std::size_t size) {
    if (g_counting.load(std::memory_order_relaxed)) {
        g_count.fetch_add(1, std::memory_order_relaxed);
        g_bytes.fetch_add(size, std::memory_order_relaxed);
    }
    // A zero-size request still allocates one byte, so operator new returns a distinct non-null
    // pointer. A failed malloc throws std::bad_alloc, as operator new requires.
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace meltova::ml_test {

AllocationCounter::AllocationCounter() {
    g_count.store(0);
    g_bytes.store(0);
    g_counting.store(true);
}

AllocationCounter::~AllocationCounter() { g_counting.store(false); }

std::size_t AllocationCounter::count() const { return g_count.load(); }
std::size_t AllocationCounter::bytes() const { return g_bytes.load(); }

}  // namespace meltova::ml_test
