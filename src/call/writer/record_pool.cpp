#include "call/writer/record_pool.hpp"

#include <utility>

namespace meltova::call {

std::vector<metrics::PileupMetrics> RecordPool::take() {
    const std::lock_guard lock(mutex_);
    if (held_.empty()) return {};
    std::vector<metrics::PileupMetrics> records = std::move(held_.back());
    held_.pop_back();
    return records;
}

void RecordPool::give_back(std::vector<metrics::PileupMetrics>&& records) {
    // The records are destroyed outside the lock; a vector without capacity is not worth holding.
    std::vector<metrics::PileupMetrics> emptied = std::move(records);
    emptied.clear();
    if (emptied.capacity() == 0) return;
    const std::lock_guard lock(mutex_);
    if (held_.size() < capacity_) held_.push_back(std::move(emptied));
}

std::size_t RecordPool::held() const {
    const std::lock_guard lock(mutex_);
    return held_.size();
}

}  // namespace meltova::call
