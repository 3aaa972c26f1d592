/*
 * Recycles record vectors between the writer and the workers. give_back files each written vector,
 * records still inside, in the slot of the worker that filled it. take pops the newest one and
 * empties it on that worker's thread. A slot's surplus goes to a shared list capped at
 * max_shared_, and an empty slot falls back to that list. Each slot and the shared list have their
 * own mutex.
 */
#include "call/writer/record_pool.hpp"

#include <utility>

namespace meltova::call {

RecordPool::RecordPool(std::size_t workers, std::size_t shared)
    : slots_(std::make_unique<Slot[]>(workers)),
      workers_(workers),
      kept_written_(workers > 0 ? shared / workers + 1 : 0),
      max_shared_(shared) {
    shared_.reserve(shared);
}

std::vector<metrics::PileupMetrics> RecordPool::take(std::size_t worker) {
    Records records;
    if (worker >= workers_) return records;
    Slot& slot = slots_[worker];
    bool own = false;
    {
        const std::lock_guard lock(slot.mutex);
        if (!slot.held.empty()) {
            records = std::move(slot.held.back());
            slot.held.pop_back();
            own = true;
        }
        // The surplus is only moved under the lock and cleared after it, so a concurrent give_back
        // never waits on destroying records.
        while (slot.held.size() > kept_written_) {
            slot.taken.push_back(std::move(slot.held.back()));
            slot.held.pop_back();
        }
    }
    if (!own) {
        const std::lock_guard lock(shared_mutex_);
        if (!shared_.empty()) {
            records = std::move(shared_.back());
            shared_.pop_back();
        }
        return records;
    }
    // The written records are destroyed here, on the thread that made them, one vector per call as a rule, so that
    // the allocator reuses their memory for the records made next.
    records.clear();
    if (slot.taken.empty()) return records;
    for (Records& written : slot.taken) written.clear();
    {
        const std::lock_guard lock(shared_mutex_);
        while (!slot.taken.empty() && shared_.size() < max_shared_) {
            shared_.push_back(std::move(slot.taken.back()));
            slot.taken.pop_back();
        }
    }
    // Any vectors left over because the shared list was full are freed here, capacity and all.
    slot.taken.clear();
    return records;
}

void RecordPool::give_back(std::size_t worker, std::vector<metrics::PileupMetrics>&& records) {
    Records kept = std::move(records);
    if (kept.capacity() == 0 || worker >= workers_) return;
    Slot& slot = slots_[worker];
    const std::lock_guard lock(slot.mutex);
    slot.held.push_back(std::move(kept));
}

std::size_t RecordPool::held(std::size_t worker) const {
    if (worker >= workers_) return 0;
    const std::lock_guard lock(slots_[worker].mutex);
    return slots_[worker].held.size();
}

std::size_t RecordPool::shared() const {
    const std::lock_guard lock(shared_mutex_);
    return shared_.size();
}

}  // namespace meltova::call
