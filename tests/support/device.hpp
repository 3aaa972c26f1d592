#pragma once

#include <filesystem>
#include <string>

#include "support/temp_dir.hpp"

namespace meltova::test_support {

// The character devices a test may write to.
enum class DeviceKind {
    Full,  // every write fails with "No space left on device" (as /dev/full)
    Null,  // takes every write (as /dev/null)
};

// A character device of the test's own, made with mknod in a temporary directory and removed with it, so that a
// test never depends on (or damages) the machine's /dev. Making devices needs root and a file system that allows
// them; elsewhere `unavailable()` says why, for the test to skip with.
// Thread safety: one object per test.
class Device {
  public:
    explicit Device(DeviceKind kind);

    std::string path() const { return path_.string(); }
    // Empty when the device is there and behaves as its kind; else the reason it is not.
    const std::string& unavailable() const { return unavailable_; }

  private:
    TempDir dir_;
    std::filesystem::path path_;
    std::string unavailable_;
};

}  // namespace meltova::test_support

// Skips the current test, saying why, when `device` could not be made (in a GoogleTest test body).
#define SKIP_WITHOUT_DEVICE(device) \
    if (!(device).unavailable().empty()) GTEST_SKIP() << (device).unavailable()
