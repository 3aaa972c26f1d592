/*
 * Keeps a full per-thread name for log lines beside the short OS thread name, and gives a thread a
 * temporary OS name that is restored when the scope ends.
 */
#include "utils/thread_name.hpp"

#include <atomic>
#include <cstdint>

#include <fmt/format.h>
#include <pthread.h>

namespace meltova {
namespace {

std::atomic<std::uint64_t> next_thread_id{1};

std::string& thread_name_slot() {
    thread_local std::string name;
    return name;
}

}  // namespace

void set_current_thread_name(std::string name) {
    // The OS name holds at most 15 bytes plus the terminator, so longer names are cut here while
    // the slot keeps the whole name.
    const std::string os_name = name.substr(0, 15);
    pthread_setname_np(pthread_self(), os_name.c_str());
    thread_name_slot() = std::move(name);
}

ChildThreadName::ChildThreadName(std::string_view name) {
    restore_ = pthread_getname_np(pthread_self(), old_.data(), old_.size()) == 0;
    const std::string os_name(name.substr(0, 15));
    pthread_setname_np(pthread_self(), os_name.c_str());
}

ChildThreadName::~ChildThreadName() {
    if (restore_) pthread_setname_np(pthread_self(), old_.data());
}

std::string_view current_thread_name() {
    std::string& name = thread_name_slot();
    // An unnamed thread takes the next number once, and the stored name keeps it stable on later
    // calls.
    if (name.empty()) name = fmt::format("ThreadId({})", next_thread_id.fetch_add(1, std::memory_order_relaxed));
    return name;
}

}  // namespace meltova
