/*
 * Counts the processors this process may use, preferring the affinity mask over the machine-wide
 * count so that a restricted process does not oversubscribe.
 */
#include "utils/parallelism.hpp"

#include <thread>

#include <sched.h>

namespace meltova {

std::optional<std::size_t> available_parallelism() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<std::size_t>(count);
    }
    const unsigned hardware = std::thread::hardware_concurrency();
    // hardware_concurrency gives 0 when unknown, hence the empty result.
    if (hardware > 0) return hardware;
    return std::nullopt;
}

}  // namespace meltova
