#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "ordered_channel/channel_core.hpp"
#include "ordered_channel/sender_share.hpp"

namespace meltova::ordered_channel {

// Where a part belongs: its group (a segment, say), its number within the group from 0, and whether it ends the
// group. Groups are numbered from 0 too.
struct PartKey {
    std::size_t group = 0;
    std::size_t part = 0;
    bool last = false;
};

// A part as the receiver hands it over.
template <class T>
struct Part {
    PartKey key;
    T value;
};

namespace detail {

template <class T>
struct WeighedPart {
    Part<T> part;
    std::size_t weight;
};

// A sender waiting for its turn or for room, registered so that the receiver wakes only the senders that may pass.
struct PartWaiter {
    PartKey key;
    std::size_t weight;
    std::condition_variable wake;
};

// The state shared by the two ends of a part channel: the parts sent and not yet received (`items`), and the
// senders waiting for their turn or for room.
template <class T>
struct PartState : ChannelCore<std::vector<WeighedPart<T>>> {
    explicit PartState(std::size_t max_weight) : max_weight(max_weight) {}

    bool in_turn(const PartKey& key) const noexcept { return key.group == next_group && key.part == next_part; }
    bool fits(std::size_t part_weight) const noexcept {
        return part_weight <= max_weight && this->weight <= max_weight - part_weight;
    }

    // Wakes the waiting sender whose part is now in turn and, nearest the turn first, those whose parts fit in the
    // room left; the others sleep on. Called with the mutex held, so that no waiter is gone before it is woken.
    void wake_passable() {
        std::size_t room = max_weight >= this->weight ? max_weight - this->weight : 0;
        for (PartWaiter* waiter : waiting) {
            if (in_turn(waiter->key)) {
                waiter->wake.notify_one();
            } else if (waiter->weight <= room) {
                room -= waiter->weight;
                waiter->wake.notify_one();
            }
        }
    }

    std::vector<PartWaiter*> waiting;  // senders waiting for their turn or for room, by group and part
    const std::size_t max_weight;
    std::size_t next_group = 0;
    std::size_t next_part = 0;
};

}  // namespace detail

template <class T>
class PartSender;
template <class T>
class PartReceiver;
template <class T>
std::pair<PartSender<T>, PartReceiver<T>> part_channel(std::size_t max_weight);

// The sending end of a part channel. Copying a sender makes one more sender; the channel is disconnected when the
// last of them is destroyed.
//
// Thread safety: each copy belongs to one thread at a time; copies may send concurrently.
template <class T>
class PartSender {
  public:
    // Hands `value` of `weight` (bytes, say) over under `key`, blocking until the part is the one the receiver
    // takes next or the held parts leave room for it. False, with `value` dropped, when the receiver is gone (also
    // when it goes while this call waits). Not on a moved-from sender.
    [[nodiscard]] bool send(PartKey key, T value, std::size_t weight = 0) {
        std::unique_lock lock(state_->mutex);
        const auto may_pass = [&] { return state_->in_turn(key) || state_->fits(weight); };
        if (state_->receiver_alive && !may_pass()) {
            detail::PartWaiter self{key, weight, {}};
            const auto after = std::find_if(state_->waiting.begin(), state_->waiting.end(), [&](const auto* other) {
                return other->key.group > key.group || (other->key.group == key.group && other->key.part > key.part);
            });
            state_->waiting.insert(after, &self);
            static_cast<void>(state_->wait_for_passage(lock, self.wake, may_pass));
            std::erase(state_->waiting, &self);
        }
        if (!state_->receiver_alive) return false;
        const bool in_turn = state_->in_turn(key);
        state_->put(detail::WeighedPart<T>{{key, std::move(value)}, weight}, weight);
        lock.unlock();
        if (in_turn) state_->arrived.notify_one();
        return true;
    }

  private:
    template <class U>
    friend std::pair<PartSender<U>, PartReceiver<U>> part_channel(std::size_t max_weight);

    explicit PartSender(std::shared_ptr<detail::PartState<T>> state) : state_(std::move(state)) {}

    detail::SenderShare<detail::PartState<T>> state_;
};

// The receiving end of a part channel: senders send the parts of numbered groups in any order, and `recv` hands
// them over by group, and within a group by part number; the part marked last moves on to part 0 of the next group.
//
//   sent (group, part): (1,0 last) (0,1 last) (0,0)       recv: (0,0) (0,1) (1,0)
//
// A sender waits while its part is not in turn and the held parts weigh too much to take it, so that the parts
// waiting between the two ends stay within the channel's weight whatever the number of senders; the part in turn
// always passes, so the sender of the group being received is never stopped by the others. Room goes to the waiting
// parts nearest the turn first, as the receiver needs them soonest. Each receipt wakes only the waiting senders that
// it lets through, so that many waiting senders cost no more than a few.
// Once every sender is gone, a part that never came ends the stream, and the later parts are dropped.
//
// Ownership: owns the held parts; destroying the receiver drops them and makes every send fail. Thread safety: one
// receiving thread; the senders may be on any threads.
template <class T>
class PartReceiver {
  public:
    PartReceiver(PartReceiver&&) noexcept = default;
    PartReceiver& operator=(PartReceiver other) noexcept {
        std::swap(state_, other.state_);
        return *this;
    }
    PartReceiver(const PartReceiver&) = delete;
    ~PartReceiver() {
        if (!state_) return;
        state_->close([&] {
            for (detail::PartWaiter* waiter : state_->waiting) waiter->wake.notify_one();
        });
    }

    // The part in turn, blocking while it has not come and senders remain; nothing once every sender is gone
    // without sending it.
    std::optional<Part<T>> recv() {
        std::unique_lock lock(state_->mutex);
        auto& held = state_->items;
        auto found = held.end();
        state_->wait_for_arrival(lock, [&] {
            found = std::find_if(held.begin(), held.end(),
                                 [&](const detail::WeighedPart<T>& part) { return state_->in_turn(part.part.key); });
            return found != held.end();
        });
        if (found == held.end()) return std::nullopt;
        std::optional<Part<T>> part(std::move(found->part));
        state_->weight -= found->weight;
        // Order among the held parts does not matter: the one in turn is looked up.
        if (found != held.end() - 1) *found = std::move(held.back());
        held.pop_back();
        if (part->key.last) {
            ++state_->next_group;
            state_->next_part = 0;
        } else {
            ++state_->next_part;
        }
        // A new part in turn and a lighter load may each let a waiting sender through.
        state_->wake_passable();
        return part;
    }

    // The senders waiting now for their turn or for room.
    std::size_t waiting_senders() const {
        const std::lock_guard lock(state_->mutex);
        return state_->waiting.size();
    }

  private:
    template <class U>
    friend std::pair<PartSender<U>, PartReceiver<U>> part_channel(std::size_t max_weight);

    explicit PartReceiver(std::shared_ptr<detail::PartState<T>> state) : state_(std::move(state)) {}

    std::shared_ptr<detail::PartState<T>> state_;
};

// A channel of the parts of numbered groups that holds parts of a total weight of at most `max_weight` besides the
// part in turn.
template <class T>
std::pair<PartSender<T>, PartReceiver<T>> part_channel(std::size_t max_weight) {
    auto state = std::make_shared<detail::PartState<T>>(max_weight);
    return {PartSender<T>(state), PartReceiver<T>(state)};
}

}  // namespace meltova::ordered_channel
