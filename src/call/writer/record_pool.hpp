#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "metrics/pileup_metrics.hpp"

namespace meltova::call {

// The record vectors of the workers' parts, each worker with a fixed number of its own that go back and forth
// between it and the writer, so that a worker's parts always land in memory it already faulted in, and their records
// (with the reads they hold) are destroyed on the thread that made them instead of on the writer's.
//
//   RecordPool pool(workers, 4);
//   std::vector<metrics::PileupMetrics> part = pool.take(worker);   // worker: empty, often with capacity
//   pool.give_back(worker, std::move(part));                        // writer: once the records are written
//
// A worker has at most `per_worker` vectors out at once: `take` waits while all of them are out, until the writer
// hands one back or the pool is closed. `give_back` leaves the records in place; `take` destroys those of the vector
// it hands over. Once closed (the writer has ended and hands nothing back any more), `take` never waits and returns
// new vectors.
//
// Thread safety: `take(worker)` is called by that worker alone; the rest from any thread.
class RecordPool {
  public:
    RecordPool(std::size_t workers, std::size_t per_worker);

    std::vector<metrics::PileupMetrics> take(std::size_t worker);
    void give_back(std::size_t worker, std::vector<metrics::PileupMetrics>&& records);
    // Lets every waiting and later `take` through.
    void close();

    // The vectors `worker` has out, and those held for it.
    std::size_t out(std::size_t worker) const;
    std::size_t held(std::size_t worker) const;

  private:
    struct Slot {
        std::vector<std::vector<metrics::PileupMetrics>> held;
        std::size_t out = 0;
        std::condition_variable returned;
    };

    mutable std::mutex mutex_;
    std::unique_ptr<Slot[]> slots_;
    std::size_t workers_;
    std::size_t per_worker_;
    bool closed_ = false;
};

}  // namespace meltova::call
