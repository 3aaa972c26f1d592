#include "call/writer/record_pool.hpp"

#include <utility>

namespace meltova::call {

RecordPool::RecordPool(std::size_t workers, std::size_t per_worker)
    : slots_(std::make_unique<Slot[]>(workers)), workers_(workers), per_worker_(per_worker) {
    for (std::size_t worker = 0; worker < workers; ++worker) slots_[worker].held.reserve(per_worker);
}

std::vector<metrics::PileupMetrics> RecordPool::take(std::size_t worker) {
    std::vector<metrics::PileupMetrics> records;
    if (worker >= workers_) return records;
    Slot& slot = slots_[worker];
    {
        std::unique_lock lock(mutex_);
        slot.returned.wait(lock, [&] { return closed_ || !slot.held.empty() || slot.out < per_worker_; });
        if (closed_) return records;
        ++slot.out;
        if (slot.held.empty()) return records;
        records = std::move(slot.held.back());
        slot.held.pop_back();
    }
    // The written records are destroyed here, on the thread that made them, outside the lock.
    records.clear();
    return records;
}

void RecordPool::give_back(std::size_t worker, std::vector<metrics::PileupMetrics>&& records) {
    std::vector<metrics::PileupMetrics> kept = std::move(records);
    if (worker >= workers_) return;
    Slot& slot = slots_[worker];
    {
        const std::lock_guard lock(mutex_);
        if (closed_ || slot.out == 0) return;  // freed here, as the pool no longer counts it
        --slot.out;
        if (kept.capacity() > 0) slot.held.push_back(std::move(kept));
    }
    slot.returned.notify_one();
}

void RecordPool::close() {
    {
        const std::lock_guard lock(mutex_);
        closed_ = true;
    }
    for (std::size_t worker = 0; worker < workers_; ++worker) slots_[worker].returned.notify_all();
}

std::size_t RecordPool::out(std::size_t worker) const {
    const std::lock_guard lock(mutex_);
    return worker < workers_ ? slots_[worker].out : 0;
}

std::size_t RecordPool::held(std::size_t worker) const {
    const std::lock_guard lock(mutex_);
    return worker < workers_ ? slots_[worker].held.size() : 0;
}

}  // namespace meltova::call
