#include "bed/writer/bed_sink.hpp"

#include <array>
#include <cerrno>

#include <fcntl.h>
#include <htslib/hfile.h>
#include <unistd.h>

namespace meltova::bed {

namespace {

// The standard empty BGZF block that ends a BGZF file.
constexpr std::array<char, 28> kEndOfFileBlock = {
    '\x1f', '\x8b', '\x08', '\x04', '\x00', '\x00', '\x00', '\x00', '\x00', '\xff', '\x06', '\x00', '\x42', '\x43',
    '\x02', '\x00', '\x1b', '\x00', '\x03', '\x00', '\x00', '\x00', '\x00', '\x00', '\x00', '\x00', '\x00', '\x00'};

Report os_failure(int error, const char* fallback) { return error != 0 ? Report::from_errno(error) : Report(fallback); }

// Writes the buffered text (compressed: the last block and the end-of-file block), closes the output and frees
// the handle. Returns 0, or the OS error of the first failure (-1 when there is none).
//
// htslib's `bgzf_close` keeps its handle when a write fails, so the writing is done here on the handle's stream;
// the handle is then closed over /dev/null, where its own (empty) final writes cannot fail.
int close_handle(BGZF* handle) noexcept {
    errno = 0;
    int failure = 0;
    const auto fail = [&] {
        if (failure == 0) failure = errno != 0 ? errno : -1;
    };
    if (handle->is_compressed != 0 && bgzf_flush(handle) != 0) fail();
    if (failure == 0 && handle->is_compressed != 0 &&
        hwrite(handle->fp, kEndOfFileBlock.data(), kEndOfFileBlock.size()) !=
            static_cast<ssize_t>(kEndOfFileBlock.size())) {
        fail();
    }
    errno = 0;
    if (hclose(handle->fp) != 0) fail();  // frees the stream in every case
    handle->fp = nullptr;
    const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null_fd >= 0) handle->fp = hdopen(null_fd, "w");
    if (handle->fp == nullptr) {
        if (null_fd >= 0) ::close(null_fd);
        return failure != 0 ? failure : -1;  // the handle cannot be freed without a stream; it is left behind
    }
    static_cast<void>(bgzf_close(handle));
    return failure;
}

}  // namespace

void BedSink::Closer::operator()(BGZF* handle) const noexcept {
    if (handle != nullptr) static_cast<void>(close_handle(handle));
}

Result<BedSink> BedSink::open(const std::string& path, BedFormat format) {
    errno = 0;
    const int fd = path == "-" ? fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0)
                               : ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return os_failure(errno, "could not open the output");
    hFILE* file = hdopen(fd, "w");
    if (file == nullptr) {
        Report report = os_failure(errno, "could not open the output");
        ::close(fd);
        return report;
    }
    const bool compressed = format == BedFormat::BedGz;
    Handle bgzf(bgzf_hopen(file, compressed ? "w6" : "wu"));
    if (!bgzf) {
        Report report = os_failure(errno, "could not set up the BGZF writer");
        if (hclose(file) != 0) report.note("the output could not be closed either");
        return report;
    }
    return BedSink(std::move(bgzf), compressed);
}

Report BedSink::write_failure() { return os_failure(errno, "BGZF error"); }

Status BedSink::finish() && {
    const int failure = close_handle(bgzf_.release());
    if (failure != 0) return os_failure(failure > 0 ? failure : 0, "BGZF error");
    return success();
}

}  // namespace meltova::bed
