#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "metrics/pileup_metrics.hpp"

namespace meltova::call {

// Written record vectors on their way back from the writer to the workers, so that the workers' parts land in memory
// already faulted in instead of in fresh pages, and the written records (with the reads they hold) are destroyed by
// the thread that made them instead of by the writer.
//
//   RecordPool pool(workers, 64);
//   std::vector<metrics::PileupMetrics> part = pool.take(worker);   // worker: empty, often with capacity
//   pool.give_back(worker, std::move(part));                        // writer: once the records are written
//
// `give_back` keeps the vector with its records in the slot of the worker that filled it. `take` never waits: it
// empties one of the vectors back in the caller's slot and hands it over; a slot holding more than its share of
// `shared` has the rest emptied too and shared with the other workers, up to `shared` vectors in all (the others are
// freed). With nothing in its slot a worker takes a shared vector, or a new one.
//
// Thread safety: `take(worker)` is called by that worker alone; `give_back` and the counts from any thread.
class RecordPool {
  public:
    RecordPool(std::size_t workers, std::size_t shared);

    std::vector<metrics::PileupMetrics> take(std::size_t worker);
    void give_back(std::size_t worker, std::vector<metrics::PileupMetrics>&& records);

    // The written vectors back in `worker`'s slot, and the emptied ones shared.
    std::size_t held(std::size_t worker) const;
    std::size_t shared() const;

  private:
    using Records = std::vector<metrics::PileupMetrics>;
    struct Slot {
        mutable std::mutex mutex;
        std::vector<Records> held;
        std::vector<Records> taken;  // the worker's own, emptied outside the lock
    };

    std::unique_ptr<Slot[]> slots_;
    std::size_t workers_;
    std::size_t kept_written_;  // written vectors a slot holds with their records
    std::size_t max_shared_;
    mutable std::mutex shared_mutex_;
    std::vector<Records> shared_;
};

}  // namespace meltova::call
