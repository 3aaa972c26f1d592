/*
 * Implements the byte sinks: VectorSink appends to memory, and FileSink writes straight to a POSIX
 * descriptor. An explicit close reports close errors, whereas destruction closes silently.
 */
#include "meltova-types/codec/byte_sink.hpp"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace meltova::mpk {

Status VectorSink::write(std::span<const std::uint8_t> bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return success();
}

Result<std::unique_ptr<FileSink>> FileSink::create(const std::string& path) {
    // Standard output is marked as not owned, so neither close nor the destructor ever closes it.
    if (path == "-") return std::unique_ptr<FileSink>(new FileSink(STDOUT_FILENO, false));
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return Report::from_errno(errno);
    return std::unique_ptr<FileSink>(new FileSink(fd, true));
}

FileSink::~FileSink() {
    if (owned_ && fd_ >= 0) ::close(fd_);
}

Status FileSink::write(std::span<const std::uint8_t> bytes) {
    if (fd_ < 0) return Report("write to a closed file");
    // Loops because write may accept only part of the span; EINTR retries without losing progress.
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return Report::from_errno(errno);
        }
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return success();
}

Status FileSink::flush() { return success(); }

Status FileSink::close() {
    if (!owned_ || fd_ < 0) return success();
    const int fd = fd_;
    // The descriptor is cleared before closing, even if the close fails. This means the destructor
    // never closes it again, and later writes fail as closed.
    fd_ = -1;
    if (::close(fd) != 0) return Report::from_errno(errno);
    return success();
}

}  // namespace meltova::mpk
