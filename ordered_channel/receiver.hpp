#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "ordered_channel/channel_core.hpp"
#include "ordered_channel/order_by_key.hpp"
#include "ordered_channel/sender_share.hpp"

namespace meltova::ordered_channel {

namespace detail {

// A numbered value with the weight its sender gave it.
template <class T>
struct WeighedItem {
    OrderByKey<T> item;
    std::size_t weight;
};

// The state shared by the two ends of an ordered channel: the queue of sent values (`items`), and the values the
// receiver holds back for their turn counted in `weight` until each is handed over.
template <class T>
struct OrderedState : ChannelCore<std::deque<WeighedItem<T>>> {
    OrderedState(std::size_t capacity, std::size_t max_weight)
        : capacity(std::max<std::size_t>(capacity, 1)), max_weight(max_weight) {}

    // Whether a value numbered `index` of `item_weight` may be queued now: the queue holds at most `capacity`
    // values (an empty one takes any), and the weight bound stops all but the value the receiver takes next (or a
    // repeat), so that a value held back cannot stop the one everybody waits for.
    bool has_room(std::size_t index, std::size_t item_weight) const noexcept {
        if (!this->items.empty() && this->items.size() >= capacity) return false;
        return index <= next_index || (item_weight <= max_weight && this->weight <= max_weight - item_weight);
    }

    std::condition_variable moved;  // senders wait here for room or for their turn
    const std::size_t capacity;
    const std::size_t max_weight;
    std::size_t next_index = 0;  // the number the receiver hands over next
};

}  // namespace detail

template <class T>
class Sender;
template <class T>
class Receiver;
template <class T>
std::pair<Sender<T>, Receiver<T>> channel(std::size_t capacity,
                                          std::size_t max_weight = std::numeric_limits<std::size_t>::max());

// The sending end of an ordered channel: one copy per producer task. Copying a sender makes one more sender; the
// channel is disconnected when the last of them is destroyed.
//
// Thread safety: each copy belongs to one thread at a time; copies may send concurrently.
template <class T>
class Sender {
  public:
    // Queues the numbered value of `weight` (bytes, say), blocking while the queue holds the channel's capacity or,
    // unless the value is the one the receiver takes next, while the values queued and held back weigh too much to
    // take it. False, with the value dropped, when the receiver is gone (also when it goes while this call waits).
    // Not on a moved-from sender.
    [[nodiscard]] bool send(OrderByKey<T> item, std::size_t weight = 0) {
        std::unique_lock lock(state_->mutex);
        const auto has_room = [&] { return state_->has_room(item.index, weight); };
        if (!state_->wait_for_passage(lock, state_->moved, has_room)) return false;
        state_->put(detail::WeighedItem<T>{std::move(item), weight}, weight);
        lock.unlock();
        state_->arrived.notify_one();
        return true;
    }

  private:
    template <class U>
    friend std::pair<Sender<U>, Receiver<U>> channel(std::size_t capacity, std::size_t max_weight);

    explicit Sender(std::shared_ptr<detail::OrderedState<T>> state) : state_(std::move(state)) {}

    detail::SenderShare<detail::OrderedState<T>> state_;
};

// The receiving end of an ordered channel: producers send numbered values in any order, and `recv` hands them over
// in number order. Values that arrive before their turn wait in a heap, so they never hold queue capacity, but their
// weight counts against the channel's bound until they are handed over: a value held back lets the others run ahead
// only as far as the bound, while the value in turn always passes.
//
//   senders send 2, 0, 1, then disconnect      recv: 0, 1, 2, nothing
//   senders send 0, 2, 3, then disconnect      recv: 0, then 2, 3 (the gap at 1 is skipped), nothing
//
// A value numbered below the next expected number (a repeat) is handed over at once, in arrival order.
//
// Ownership: owns the held values; destroying the receiver drops them and makes every later send fail. Thread safety:
// one receiving thread; the senders may be on any threads.
template <class T>
class Receiver {
  public:
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver other) noexcept {
        std::swap(state_, other.state_);
        std::swap(heap_, other.heap_);
        return *this;
    }
    Receiver(const Receiver&) = delete;
    ~Receiver() {
        if (state_) state_->close([&] { state_->moved.notify_all(); });
    }

    // The next value in number order, blocking while its number has not arrived and senders remain. Nothing once
    // every sender is gone and every held value has been handed over.
    std::optional<T> recv() {
        std::unique_lock lock(state_->mutex);
        while (heap_.empty() || heap_.front().item.index > state_->next_index) {
            state_->wait_for_arrival(lock, [&] { return !state_->items.empty(); });
            if (state_->items.empty()) break;
            detail::WeighedItem<T> item = std::move(state_->items.front());
            state_->items.pop_front();
            if (item.item.index <= state_->next_index) return hand_over(std::move(item), lock);
            heap_.push_back(std::move(item));
            std::push_heap(heap_.begin(), heap_.end(), later);
            // The queue has room for one more.
            state_->moved.notify_all();
        }
        if (heap_.empty()) return std::nullopt;
        std::pop_heap(heap_.begin(), heap_.end(), later);
        detail::WeighedItem<T> top = std::move(heap_.back());
        heap_.pop_back();
        return hand_over(std::move(top), lock);
    }

    // The number `recv` waits for next; it never decreases.
    std::size_t next_index() const {
        const std::lock_guard lock(state_->mutex);
        return state_->next_index;
    }

  private:
    template <class U>
    friend std::pair<Sender<U>, Receiver<U>> channel(std::size_t capacity, std::size_t max_weight);

    explicit Receiver(std::shared_ptr<detail::OrderedState<T>> state) : state_(std::move(state)) {}

    std::optional<T> hand_over(detail::WeighedItem<T> item, std::unique_lock<std::mutex>& lock) {
        state_->next_index = std::max(state_->next_index, item.item.index + 1);
        state_->weight -= item.weight;
        lock.unlock();
        // A new value in turn and a lighter load may each let a waiting sender through.
        state_->moved.notify_all();
        return std::optional<T>(std::move(item.item.value));
    }

    // The heap order: the smallest number on top.
    static bool later(const detail::WeighedItem<T>& a, const detail::WeighedItem<T>& b) noexcept {
        return a.item < b.item;
    }

    std::shared_ptr<detail::OrderedState<T>> state_;
    std::vector<detail::WeighedItem<T>> heap_;
};

// An ordered channel holding at most `capacity` values (at least one) in its queue, and values of a total weight of
// at most `max_weight` by the weights their senders give, counting those held back for their turn, besides the value
// in turn (a single heavier value passes alone).
template <class T>
std::pair<Sender<T>, Receiver<T>> channel(std::size_t capacity, std::size_t max_weight) {
    auto state = std::make_shared<detail::OrderedState<T>>(capacity, max_weight);
    return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace meltova::ordered_channel
