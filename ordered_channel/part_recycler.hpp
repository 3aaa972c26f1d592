#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace meltova::ordered_channel {

// Written parts on their way back from the writer to the worker that filled them, so that a worker refills memory
// it has already touched, and what the parts hold is freed, as a rule, by the thread that made it, when the worker
// clears the part it takes back. A worker whose slot is empty takes a part from another worker's slot before a new one:
// the parts alive then follow the most that were in flight at once, not the sum of each worker's own peak. Each slot
// keeps at most `kept` parts; the writer frees the rest.
//
// Thread safety: `take(worker)` by that worker alone; `give_back` from any thread.
template <class Part>
class PartRecycler {
  public:
    PartRecycler(std::size_t workers, std::size_t kept)
        : slots_(std::make_unique<Slot[]>(workers)), workers_(workers), kept_(kept) {}

    // A written part as the writer left it, `worker`'s own if its slot holds one, else another worker's; or a new
    // one when every slot is empty.
    Part take(std::size_t worker) {
        Part part{};
        if (worker >= workers_) return part;
        for (std::size_t step = 0; step < workers_; ++step) {
            Slot& slot = slots_[(worker + step) % workers_];
            const std::lock_guard lock(slot.mutex);
            if (slot.parts.empty()) continue;
            part = std::move(slot.parts.back());
            slot.parts.pop_back();
            break;
        }
        return part;
    }

    void give_back(std::size_t worker, Part&& part) {
        Part kept = std::move(part);
        if (worker >= workers_) return;
        Slot& slot = slots_[worker];
        const std::lock_guard lock(slot.mutex);
        if (slot.parts.size() < kept_) slot.parts.push_back(std::move(kept));
    }

    // The parts back in `worker`'s slot.
    std::size_t held(std::size_t worker) const {
        if (worker >= workers_) return 0;
        const std::lock_guard lock(slots_[worker].mutex);
        return slots_[worker].parts.size();
    }

  private:
    struct Slot {
        mutable std::mutex mutex;
        std::vector<Part> parts;
    };

    std::unique_ptr<Slot[]> slots_;
    std::size_t workers_;
    std::size_t kept_;
};

}  // namespace meltova::ordered_channel
