#include "ordered_channel/thread_group.hpp"

namespace meltova::ordered_channel {

// Joins each joinable thread and clears the list, so later joins find none.
void ThreadGroup::join() {
    for (std::thread& thread : threads_) {
        if (thread.joinable()) thread.join();
    }
    threads_.clear();
}

}  // namespace meltova::ordered_channel
