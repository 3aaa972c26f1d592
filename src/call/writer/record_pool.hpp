#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

#include "metrics/pileup_metrics.hpp"

namespace meltova::call {

// Emptied record vectors on their way back from the writer to the workers, so that a segment's output lands in memory
// an earlier segment already faulted in instead of in fresh pages.
//
//   RecordPool pool(workers);
//   std::vector<metrics::PileupMetrics> records = pool.take();   // worker: empty, often with capacity
//   pool.give_back(std::move(records));                           // writer: once the records are written
//
// At most `capacity` vectors are held; one handed back to a full pool is freed. `take` never waits: with nothing held
// it returns a new empty vector.
//
// Thread safety: `take` and `give_back` may be called from any thread.
class RecordPool {
  public:
    explicit RecordPool(std::size_t capacity) : capacity_(capacity) { held_.reserve(capacity); }

    std::vector<metrics::PileupMetrics> take();
    // Clears `records` (keeping its capacity) and holds it for a later `take`, if there is room.
    void give_back(std::vector<metrics::PileupMetrics>&& records);

    std::size_t held() const;

  private:
    std::size_t capacity_;
    mutable std::mutex mutex_;
    std::vector<std::vector<metrics::PileupMetrics>> held_;
};

}  // namespace meltova::call
