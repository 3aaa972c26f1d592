#pragma once

#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "utils/result.hpp"
#include "utils/thread_name.hpp"

namespace meltova::ordered_channel {

// Named threads that are always joined: by `join`, or at the latest when the group is destroyed, so that no way out
// of the function that started them leaves one running.
//
// Thread safety: belongs to the thread that starts the threads.
class ThreadGroup {
  public:
    ThreadGroup() = default;
    ThreadGroup(const ThreadGroup&) = delete;
    ThreadGroup& operator=(const ThreadGroup&) = delete;
    ~ThreadGroup() { join(); }

    // Runs `body` on a new thread named `name`. Errors: the system's error when no thread can be started.
    template <class Body>
    Status start(std::string name, Body body) {
        try {
            threads_.emplace_back([name = std::move(name), body = std::move(body)]() mutable {
                set_current_thread_name(std::move(name));
                body();
            });
        } catch (const std::system_error& error) {
            return Report(error.what());
        }
        return success();
    }
    // Waits for every thread started so far.
    void join();

  private:
    std::vector<std::thread> threads_;
};

}  // namespace meltova::ordered_channel
