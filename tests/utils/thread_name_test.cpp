#include "utils/thread_name.hpp"

#include <array>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <pthread.h>

namespace meltova {
namespace {

std::string os_name() {
    std::array<char, 16> name{};
    pthread_getname_np(pthread_self(), name.data(), name.size());
    return name.data();
}

// Threads started while a `ChildThreadName` lives take its name from the OS; the thread's own OS name comes back
// after, and the name of its log lines never changes.
TEST(ChildThreadName, NamesTheThreadsStartedMeanwhileAndRestoresTheOwnName) {
    std::thread([] {
        set_current_thread_name("writer");
        std::string child;
        {
            const ChildThreadName naming("bgzf");
            EXPECT_EQ(current_thread_name(), "writer");
            std::thread([&] { child = os_name(); }).join();
        }
        EXPECT_EQ(child, "bgzf");
        EXPECT_EQ(os_name(), "writer");
    }).join();
}

}  // namespace
}  // namespace meltova
