#pragma once

#include <cstddef>
#include <cstdint>

namespace meltova::test_support {

// Counts the allocations made through the global operator new on any thread while a counter lives: how many, their
// bytes and the largest. Linking the library that defines it (`meltova_allocation_counter`) replaces operator new
// for the whole program; htslib's own allocations are not counted.
class AllocationCounter {
  public:
    AllocationCounter();
    ~AllocationCounter();
    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;

    std::size_t count() const;
    std::size_t bytes() const;
    std::size_t largest() const;
};

// Calls of the global operator new since the program started, counter or not (for benchmarks).
std::uint64_t allocation_count() noexcept;

}  // namespace meltova::test_support
