/*
 * Replaces the global operator new and delete for the whole program with versions built on malloc
 * and free that count what they do. Every allocation raises a running total of calls. While
 * counting is on, the number of allocations, their bytes and the largest size are also recorded.
 * The AllocationCounter constructor zeroes those three totals and then turns counting on, and the
 * destructor turns it off. A second counter made while one lives therefore resets the totals both
 * of them read.
 */
#include "support/allocation_counter.hpp"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Total calls since start; nothing ever resets it, unlike the three totals below.
std::atomic<std::uint64_t> g_calls{0};
std::atomic<bool> g_counting{false};
std::atomic<std::size_t> g_count{0};
std::atomic<std::size_t> g_bytes{0};
std::atomic<std::size_t> g_largest{0};

void* allocate(std::size_t size) {
    g_calls.fetch_add(1, std::memory_order_relaxed);
    if (g_counting.load(std::memory_order_relaxed)) {
        g_count.fetch_add(1, std::memory_order_relaxed);
        g_bytes.fetch_add(size, std::memory_order_relaxed);
        // Compare-exchange loop: on failure `seen` is reloaded with the current value, so the loop
        // ends once `size` is stored or another thread has stored one at least as large (largest
        // 64, size 100 stores 100; if 200 lands first, `seen` becomes 200 and the loop stops).
        std::size_t seen = g_largest.load(std::memory_order_relaxed);
        while (size > seen && !g_largest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
        }
    }
    // malloc may return null for zero bytes, so one byte is asked for instead and a zero-size new
    // still yields a pointer rather than throwing.
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    throw std::bad_alloc();
}

// The nothrow forms reuse the counting path and turn its bad_alloc into nullptr.
void* allocate(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t& tag) noexcept { return allocate(size, tag); }
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return allocate(size, tag); }
// Every form of delete hands the memory back to free, matching the malloc in allocate.
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }

namespace meltova::test_support {

AllocationCounter::AllocationCounter() {
    g_count.store(0);
    g_bytes.store(0);
    g_largest.store(0);
    g_counting.store(true);
}

AllocationCounter::~AllocationCounter() { g_counting.store(false); }

std::size_t AllocationCounter::count() const { return g_count.load(); }
std::size_t AllocationCounter::bytes() const { return g_bytes.load(); }
std::size_t AllocationCounter::largest() const { return g_largest.load(); }

std::uint64_t allocation_count() noexcept { return g_calls.load(std::memory_order_relaxed); }

}  // namespace meltova::test_support
