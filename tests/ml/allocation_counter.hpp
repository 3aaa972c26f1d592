#pragma once

#include <cstddef>

namespace meltova::ml_test {

// Counts the allocations made through operator new on any thread while a counter lives.
class AllocationCounter {
  public:
    AllocationCounter();
    ~AllocationCounter();
    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;

    std::size_t count() const;
    std::size_t bytes() const;
};

}  // namespace meltova::ml_test
