#pragma once

#include <algorithm>
#include <cstddef>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "ordered_channel/bounded_channel.hpp"
#include "ordered_channel/order_by_key.hpp"

namespace meltova::ordered_channel {

// The sending end of an ordered channel: one copy per producer task.
template <class T>
using Sender = BoundedSender<OrderByKey<T>>;

// The receiving end of an ordered channel: producers send numbered values in any order, and `recv` hands them over
// in number order. Values that arrive before their turn wait in a heap, so they never hold channel capacity.
//
//   senders send 2, 0, 1, then disconnect      recv: 0, 1, 2, nothing
//   senders send 0, 2, 3, then disconnect      recv: 0, then 2, 3 (the gap at 1 is skipped), nothing
//
// A value numbered below the next expected number (a repeat) is handed over at once, in arrival order.
//
// Ownership: owns the channel's receiving end and the held values; destroying it drops them and makes every later
// send fail. Thread safety: one receiving thread; the senders may be on any threads.
template <class T>
class Receiver {
  public:
    explicit Receiver(BoundedReceiver<OrderByKey<T>> receiver) : receiver_(std::move(receiver)) {}

    // The next value in number order, blocking while its number has not arrived and senders remain. Nothing once
    // every sender is gone and every held value has been handed over.
    std::optional<T> recv() {
        while (heap_.empty() || heap_.front().index > next_index_) {
            std::optional<OrderByKey<T>> item = receiver_.recv();
            if (!item) break;
            if (item->index <= next_index_) return take(std::move(*item));
            heap_.push_back(std::move(*item));
            std::push_heap(heap_.begin(), heap_.end());
        }
        if (heap_.empty()) return std::nullopt;
        std::pop_heap(heap_.begin(), heap_.end());
        OrderByKey<T> top = std::move(heap_.back());
        heap_.pop_back();
        return take(std::move(top));
    }

    // The number `recv` waits for next; it never decreases.
    std::size_t next_index() const noexcept { return next_index_; }

  private:
    std::optional<T> take(OrderByKey<T> item) {
        next_index_ = std::max(next_index_, item.index + 1);
        return std::optional<T>(std::move(item.value));
    }

    BoundedReceiver<OrderByKey<T>> receiver_;
    std::vector<OrderByKey<T>> heap_;  // a max-heap under OrderByKey's reversed order: smallest index on top
    std::size_t next_index_ = 0;
};

// An ordered channel holding at most `capacity` items (at least one) in transit, and at most `max_weight` of them
// by the weights their senders give (a single heavier item passes alone).
template <class T>
std::pair<Sender<T>, Receiver<T>> channel(std::size_t capacity,
                                          std::size_t max_weight = std::numeric_limits<std::size_t>::max()) {
    auto [sender, receiver] = bounded<OrderByKey<T>>(capacity, max_weight);
    return {std::move(sender), Receiver<T>(std::move(receiver))};
}

}  // namespace meltova::ordered_channel
