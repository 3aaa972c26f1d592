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

#include "ordered_channel/sender_share.hpp"

namespace meltova::ordered_channel {

namespace detail {

// A queued item with the weight its sender gave it.
template <class T>
struct Weighed {
    T value;
    std::size_t weight;
};

// The state shared by the two ends of a bounded channel.
template <class T>
struct ChannelState {
    ChannelState(std::size_t capacity, std::size_t max_weight)
        : capacity(std::max<std::size_t>(capacity, 1)), max_weight(max_weight) {}

    // Whether an item of `weight` fits now; an empty queue takes any item, so a heavy one cannot block forever.
    bool has_room(std::size_t item_weight) const noexcept {
        if (queue.empty()) return true;
        return queue.size() < capacity && item_weight <= max_weight && weight <= max_weight - item_weight;
    }

    std::mutex mutex;
    std::condition_variable not_empty;
    std::condition_variable not_full;
    std::deque<Weighed<T>> queue;
    const std::size_t capacity;
    const std::size_t max_weight;
    std::size_t weight = 0;  // of the queued items
    std::size_t senders = 1;
    bool receiver_alive = true;
};

}  // namespace detail

template <class T>
class BoundedSender;
template <class T>
class BoundedReceiver;
template <class T>
std::pair<BoundedSender<T>, BoundedReceiver<T>> bounded(
    std::size_t capacity, std::size_t max_weight = std::numeric_limits<std::size_t>::max());

// The sending end of a bounded multi-producer channel. Copying a sender makes one more sender; the channel is
// disconnected when the last of them is destroyed.
//
// Thread safety: each copy belongs to one thread at a time; copies may send concurrently.
template <class T>
class BoundedSender {
  public:
    // Queues `value` of `weight` (bytes, say), blocking while the channel holds its capacity or the queued weight
    // would pass the channel's limit. False, with `value` dropped, when the receiver is gone (also when it goes
    // while this call waits). Not on a moved-from sender.
    [[nodiscard]] bool send(T value, std::size_t weight = 0) {
        std::unique_lock lock(state_->mutex);
        state_->not_full.wait(lock, [&] { return !state_->receiver_alive || state_->has_room(weight); });
        if (!state_->receiver_alive) return false;
        state_->queue.push_back({std::move(value), weight});
        state_->weight += weight;
        lock.unlock();
        state_->not_empty.notify_one();
        return true;
    }

  private:
    template <class U>
    friend std::pair<BoundedSender<U>, BoundedReceiver<U>> bounded(std::size_t capacity, std::size_t max_weight);

    explicit BoundedSender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

    detail::SenderShare<detail::ChannelState<T>, &detail::ChannelState<T>::not_empty> state_;
};

// The receiving end of a bounded channel. Destroying it drops the queued items and makes every send fail.
//
// Thread safety: one receiving thread at a time.
template <class T>
class BoundedReceiver {
  public:
    BoundedReceiver(BoundedReceiver&&) noexcept = default;
    BoundedReceiver& operator=(BoundedReceiver other) noexcept {
        std::swap(state_, other.state_);
        return *this;
    }
    BoundedReceiver(const BoundedReceiver&) = delete;
    ~BoundedReceiver() {
        if (!state_) return;
        std::deque<detail::Weighed<T>> dropped;
        {
            const std::lock_guard lock(state_->mutex);
            state_->receiver_alive = false;
            dropped.swap(state_->queue);
        }
        state_->not_full.notify_all();
    }

    // The oldest queued item, blocking while the queue is empty and senders remain; nothing once the channel is
    // disconnected and drained.
    std::optional<T> recv() {
        std::unique_lock lock(state_->mutex);
        state_->not_empty.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0; });
        if (state_->queue.empty()) return std::nullopt;
        std::optional<T> item(std::move(state_->queue.front().value));
        state_->weight -= state_->queue.front().weight;
        state_->queue.pop_front();
        lock.unlock();
        // A lighter queue may make room for more than one waiting sender.
        state_->not_full.notify_all();
        return item;
    }

  private:
    template <class U>
    friend std::pair<BoundedSender<U>, BoundedReceiver<U>> bounded(std::size_t capacity, std::size_t max_weight);

    explicit BoundedReceiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

    std::shared_ptr<detail::ChannelState<T>> state_;
};

// A channel that holds at most `capacity` items (at least one) between its two ends, and items of a total weight
// of at most `max_weight` unless a single item weighs more.
template <class T>
std::pair<BoundedSender<T>, BoundedReceiver<T>> bounded(std::size_t capacity, std::size_t max_weight) {
    auto state = std::make_shared<detail::ChannelState<T>>(capacity, max_weight);
    return {BoundedSender<T>(state), BoundedReceiver<T>(state)};
}

}  // namespace meltova::ordered_channel
