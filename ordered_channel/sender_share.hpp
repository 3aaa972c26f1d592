#pragma once

#include <memory>
#include <mutex>
#include <utility>

namespace meltova::ordered_channel::detail {

// One sender's share of a channel's state (a `ChannelCore`), which counts its `senders` under its `mutex`: copying a
// share adds a sender, and the last share to go wakes the receiver waiting on `arrived`, which then finds the
// channel disconnected.
// A moved-from share holds nothing.
//
// Thread safety: each copy belongs to one thread at a time.
template <class State>
class SenderShare {
  public:
    explicit SenderShare(std::shared_ptr<State> state) : state_(std::move(state)) {}
    SenderShare(const SenderShare& other) : state_(other.state_) {
        if (state_) {
            const std::lock_guard lock(state_->mutex);
            ++state_->senders;
        }
    }
    SenderShare(SenderShare&& other) noexcept = default;
    SenderShare& operator=(SenderShare other) noexcept {
        std::swap(state_, other.state_);
        return *this;
    }
    ~SenderShare() {
        if (!state_) return;
        bool last = false;
        {
            const std::lock_guard lock(state_->mutex);
            last = --state_->senders == 0;
        }
        if (last) state_->arrived.notify_all();
    }

    State* operator->() const noexcept { return state_.get(); }

  private:
    std::shared_ptr<State> state_;
};

}  // namespace meltova::ordered_channel::detail
