#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <utility>

namespace meltova::ordered_channel::detail {

// What the two ends of every channel share, and the steps all channels take: a sender waits for passage and puts
// its item, the receiver waits for an item, and the receiver's end going makes every send fail. One mutex guards
// the items the channel holds (`Items`, a container with `push_back` and `swap`), their weight, the count of senders
// and whether the receiver lives. Senders wait on a condition variable the channel chooses, so that it can wake only
// those that may pass; the receiver waits on `arrived`, which the last sender to go wakes too (`SenderShare`).
//
// Thread safety: every member is used under `mutex`.
template <class Items>
struct ChannelCore {
    // Waits on `wake` until the receiver is gone or `may_pass` holds. Whether the receiver still lives.
    template <class MayPass>
    bool wait_for_passage(std::unique_lock<std::mutex>& lock, std::condition_variable& wake, MayPass may_pass) {
        wake.wait(lock, [&] { return !receiver_alive || may_pass(); });
        return receiver_alive;
    }

    // Holds `item` of `item_weight` for the receiver.
    template <class Item>
    void put(Item&& item, std::size_t item_weight) {
        items.push_back(std::forward<Item>(item));
        weight += item_weight;
    }

    // Waits on `arrived` until `ready` holds or every sender is gone.
    template <class Ready>
    void wait_for_arrival(std::unique_lock<std::mutex>& lock, Ready ready) {
        arrived.wait(lock, [&] { return ready() || senders == 0; });
    }

    // The receiver's end goes: later sends fail, and the held items are dropped outside the lock. `wake_senders`
    // runs under the lock, so that no waiting sender is gone before it is woken.
    template <class WakeSenders>
    void close(WakeSenders wake_senders) {
        Items dropped;
        const std::lock_guard lock(mutex);
        receiver_alive = false;
        dropped.swap(items);
        weight = 0;
        wake_senders();
    }

    std::mutex mutex;
    std::condition_variable arrived;
    Items items;
    std::size_t weight = 0;
    std::size_t senders = 1;
    bool receiver_alive = true;
};

}  // namespace meltova::ordered_channel::detail
