#include "support/device.hpp"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace meltova::test_support {

namespace {

// Why a freshly made device does not behave as its kind; empty when it does.
std::string check_device(const std::filesystem::path& path, DeviceKind kind) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return "cannot open the device " + path.string() + " made for the test: " + std::strerror(errno) +
               " (is its file system mounted nodev?)";
    }
    const ssize_t written = ::write(fd, "x", 1);
    const int error = errno;
    ::close(fd);
    if (kind == DeviceKind::Full ? written < 0 && error == ENOSPC : written == 1) return {};
    return "the device " + path.string() + " made for the test does not behave as its kind";
}

}  // namespace

Device::Device(DeviceKind kind) : path_(dir_.file(kind == DeviceKind::Full ? "full" : "null")) {
    // The numbers of the kernel's memory devices: 1,3 is null and 1,7 is full.
    const dev_t number = ::makedev(1, kind == DeviceKind::Full ? 7 : 3);
    if (::mknod(path_.c_str(), S_IFCHR | 0666, number) != 0) {
        unavailable_ = "cannot make a character device for the test (" + std::string(std::strerror(errno)) +
                       "); making one needs root";
        return;
    }
    unavailable_ = check_device(path_, kind);
}

}  // namespace meltova::test_support
