/*
 * Reads a whole file into memory in 64 KiB chunks with raw POSIX calls, reporting open and read
 * failures as OS errors.
 */
#include "utils/read_file.hpp"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace meltova {

Result<std::vector<std::uint8_t>> read_whole_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Report::from_errno(errno);
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint8_t> buffer(1 << 16);
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0) {
            // A read interrupted by a signal is retried rather than reported.
            if (errno == EINTR) continue;
            // errno is saved first because close may overwrite it.
            const int error = errno;
            ::close(fd);
            return Report::from_errno(error);
        }
        if (got == 0) break;
        bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + got);
    }
    ::close(fd);
    return bytes;
}

}  // namespace meltova
