/*
 * Holds written parts under one mutex. `take` pops the part given most recently and clears its
 * count and failed flag, keeping its records as spares.
 */
#include "bam/record_pool.hpp"

#include <utility>

namespace meltova::bam {

RecordPart RecordPool::take() {
    RecordPart part;
    {
        const std::lock_guard lock(mutex_);
        if (parts_.empty()) return part;
        part = std::move(parts_.back());
        parts_.pop_back();
    }
    part.count = 0;
    part.failed = false;
    return part;
}

void RecordPool::give(RecordPart part) {
    const std::lock_guard lock(mutex_);
    parts_.push_back(std::move(part));
}

}  // namespace meltova::bam
