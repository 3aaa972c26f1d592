/*
 * Starts an htslib thread pool for BGZF compression, returning an empty owner at one thread or
 * fewer.
 */
#include "utils/compression_pool.hpp"

#include <fmt/format.h>

namespace meltova {

Result<hts::ThreadPoolPtr> compression_pool(std::size_t threads) {
    hts::ThreadPoolPtr pool;
    if (threads <= 1) return pool;
    pool.reset(hts_tpool_init(static_cast<int>(threads)));
    if (!pool) return Report(fmt::format("htslib could not start {} threads", threads));
    return pool;
}

}  // namespace meltova
