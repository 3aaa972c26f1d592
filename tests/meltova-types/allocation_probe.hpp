#pragma once

#include <cstddef>

namespace meltova::codec_test {

// Records the largest single allocation made through operator new while a probe lives.
class AllocationProbe {
  public:
    AllocationProbe();
    ~AllocationProbe();
    AllocationProbe(const AllocationProbe&) = delete;
    AllocationProbe& operator=(const AllocationProbe&) = delete;

    std::size_t largest() const;
};

}  // namespace meltova::codec_test
