/*
 * Replaces the program's global operator new and delete. While an AllocationProbe lives, each
 * allocation size is folded into a shared maximum. The probe's constructor clears that maximum and
 * turns recording on, largest reads it, and the destructor turns recording off. Every replaced
 * form allocates through malloc and releases through free.
 */
#include "allocation_probe.hpp"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> g_probing{false};
std::atomic<std::size_t> g_largest{0};

void record(std::size_t size) {
    // Outside a probe, allocations go through unrecorded.
    if (!g_probing.load(std::memory_order_relaxed)) return;
    std::size_t seen = g_largest.load(std::memory_order_relaxed);
    // On failure compare_exchange_weak reloads seen. The loop ends once size is no longer larger
    // or the store succeeds, so the global only ever grows to the largest size.
    while (size > seen && !g_largest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
    }
}

void* allocate(std::size_t size) {
    record(size);
    // A zero-byte request asks malloc for one byte, so a null return always means failure and
    // raises bad_alloc.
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

namespace meltova::codec_test {

AllocationProbe::AllocationProbe() {
    // The maximum is cleared before recording starts, so largest reflects only allocations made
    // during this probe.
    g_largest.store(0);
    g_probing.store(true);
}

AllocationProbe::~AllocationProbe() { g_probing.store(false); }

std::size_t AllocationProbe::largest() const { return g_largest.load(); }

}  // namespace meltova::codec_test
