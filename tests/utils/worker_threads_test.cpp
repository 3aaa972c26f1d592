/*
 * Checks that run_worker_threads runs the body once per thread, each with its own index and a name
 * made of the prefix plus that index, and returns after all of them; the last callback stays
 * uncalled, and zero threads still succeeds.
 */
#include "utils/worker_threads.hpp"

#include <mutex>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "utils/thread_name.hpp"

namespace meltova {
namespace {

TEST(WorkerThreads, RunTheBodyOnceOnEachNamedThreadAndWaitForThem) {
    std::mutex mutex;
    std::set<std::string> names;
    std::set<std::size_t> indices;
    bool stopped = false;
    const Status run = run_worker_threads(
        3, "worker-",
        [&](std::size_t index) {
            // The three bodies run at the same time and share both sets, so every insertion
            // happens under the lock.
            const std::lock_guard lock(mutex);
            names.emplace(current_thread_name());
            indices.insert(index);
        },
        [&] { stopped = true; });
    ASSERT_TRUE(run.ok());
    EXPECT_EQ(names, (std::set<std::string>{"worker-0", "worker-1", "worker-2"}));
    EXPECT_EQ(indices, (std::set<std::size_t>{0, 1, 2}));
    EXPECT_FALSE(stopped);
    EXPECT_TRUE(run_worker_threads(
                    0, "none-", [](std::size_t) {}, [] {})
                    .ok());
}

}  // namespace
}  // namespace meltova
