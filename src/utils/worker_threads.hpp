#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "utils/result.hpp"

namespace meltova {

// Runs `body(index)` on `count` threads named "{prefix}{index}" (index from 0) and waits for all of them. When a
// thread cannot be started, `on_start_failure` is called so that the running threads can finish early; they are
// joined and the system's error is returned. `body` must not throw.
//
// Thread safety: `body` runs on all threads at once; `on_start_failure` on the calling thread.
Status run_worker_threads(std::size_t count, std::string_view prefix, const std::function<void(std::size_t)>& body,
                          const std::function<void()>& on_start_failure);

}  // namespace meltova
