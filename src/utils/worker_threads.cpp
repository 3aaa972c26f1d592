/*
 * Starts a set number of named threads, each running the body with its own index, and joins every
 * thread before returning.
 */
#include "utils/worker_threads.hpp"

#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "utils/thread_name.hpp"

namespace meltova {

Status run_worker_threads(std::size_t count, std::string_view prefix, const std::function<void(std::size_t)>& body,
                          const std::function<void()>& on_start_failure) {
    std::vector<std::thread> threads;
    threads.reserve(count);
    Status started = success();
    for (std::size_t index = 0; index < count; ++index) {
        try {
            // The body is captured by reference, which holds because each started thread is joined
            // before the function returns.
            threads.emplace_back([&body, name = fmt::format("{}{}", prefix, index), index]() mutable {
                set_current_thread_name(std::move(name));
                body(index);
            });
        } catch (const std::system_error& error) {
            // After a failed start no further threads are made. The ones already running are still
            // joined.
            started = Report(error.what());
            on_start_failure();
            break;
        }
    }
    for (std::thread& thread : threads) thread.join();
    return started;
}

}  // namespace meltova
