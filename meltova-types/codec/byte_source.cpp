/*
 * Implements the exact-length reads shared by all byte sources, plus the two concrete sources.
 * Each read loops by calling fill and then taking what the window holds. fill calls the virtual
 * underflow only when the window is used up. The source reports the end of its data through an
 * empty window. The reads turn that empty window into an end-of-data error only when they still
 * need bytes.
 */
#include "meltova-types/codec/byte_source.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

namespace meltova::mpk {
namespace {

// The true flag marks the error as end_of_data, letting callers tell truncated input apart from OS
// failures.
Error unexpected_end() { return Error::io("unexpected end of data", true); }

}  // namespace

DecodeStatus ByteSource::fill() {
    // Returning early keeps unread bytes from being discarded by a new window.
    if (pos_ != end_) return {};
    return underflow();
}

DecodeStatus ByteSource::read_exact(std::span<std::uint8_t> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        MELTOVA_MPK_TRY(fill());
        const std::size_t available = static_cast<std::size_t>(end_ - pos_);
        // An empty window after a successful fill means the data ended before the requested count.
        if (available == 0) return unexpected_end();
        const std::size_t n = std::min(available, out.size() - done);
        std::memcpy(out.data() + done, pos_, n);
        pos_ += n;
        done += n;
    }
    return {};
}

DecodeStatus ByteSource::skip_exact(std::uint64_t n) {
    while (n > 0) {
        MELTOVA_MPK_TRY(fill());
        const std::size_t available = static_cast<std::size_t>(end_ - pos_);
        if (available == 0) return unexpected_end();
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(available, n));
        pos_ += take;
        n -= take;
    }
    return {};
}

DecodeStatus ByteSource::append_exact(std::uint64_t n, std::vector<std::uint8_t>& out) {
    while (n > 0) {
        MELTOVA_MPK_TRY(fill());
        const std::size_t available = static_cast<std::size_t>(end_ - pos_);
        if (available == 0) return unexpected_end();
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(available, n));
        out.insert(out.end(), pos_, pos_ + take);
        pos_ += take;
        n -= take;
    }
    return {};
}

DecodeStatus ByteSource::read_to_end(std::vector<std::uint8_t>& out) {
    for (;;) {
        MELTOVA_MPK_TRY(fill());
        // Reaching the end here is success, unlike in the exact reads.
        if (pos_ == end_) return {};
        out.insert(out.end(), pos_, end_);
        pos_ = end_;
    }
}

DecodeStatus MemorySource::underflow() {
    // The whole span was given as the first window, so any later request signals the end of the
    // data.
    set_window({});
    return {};
}

Result<std::unique_ptr<FileSource>> FileSource::open(const std::string& path, std::size_t buffer_size) {
    if (path == "-") return std::unique_ptr<FileSource>(new FileSource(STDIN_FILENO, false, buffer_size));
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Report::from_errno(errno);
    // A buffer of zero bytes would make every read return 0, which underflow takes as the end of
    // the data, so files get at least one byte.
    return std::unique_ptr<FileSource>(new FileSource(fd, true, std::max<std::size_t>(buffer_size, 1)));
}

FileSource::~FileSource() {
    if (owned_) ::close(fd_);
}

DecodeStatus FileSource::underflow() {
    for (;;) {
        const ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
        // A return of 0 gives an empty window, which signals the end of the data to fill's
        // callers.
        if (n >= 0) {
            set_window({buffer_.data(), static_cast<std::size_t>(n)});
            return {};
        }
        if (errno == EINTR) continue;
        // errno is copied once, so the message and the number come from the same value.
        const int error_number = errno;
        return Error::io(fmt::format("{} (os error {})", std::strerror(error_number), error_number));
    }
}

}  // namespace meltova::mpk
