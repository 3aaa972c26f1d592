/*
 * Writes a report atomically. create makes a uniquely named temporary file beside the target and
 * gives it the mode the target would get. write appends to it, and commit closes it and renames it
 * over the target. If commit is never reached or fails, the destructor closes the descriptor and
 * removes the temporary file. For "-" there is no file, and writes go to stdout.
 */
#include "verify/report_file.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace meltova::verify {

namespace {

// The mode a newly created file would get: that of the file it replaces, else 0666 less the umask.
mode_t target_mode(const std::string& path) {
    struct stat existing {};
    // An existing file's permission bits, including setuid, setgid and sticky, are kept across the
    // rename.
    if (::stat(path.c_str(), &existing) == 0) return existing.st_mode & 07777;
    // The umask can only be read by setting it, so it is set to 0 and put straight back.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

Result<ReportFile> ReportFile::create(const std::string& path) {
    if (path == "-") return ReportFile(path, {}, -1);
    const std::filesystem::path target(path);
    // Making the temporary file in the target's own directory keeps the rename on one filesystem.
    const std::filesystem::path directory = target.has_parent_path() ? target.parent_path() : ".";
    // For "out/r.json" this is "out/.r.json.XXXXXX". mkostemp rewrites the X's in place, hence the
    // writable, NUL-terminated buffer.
    std::string name = (directory / ("." + target.filename().string() + ".XXXXXX")).string();
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back('\0');
    const int fd = ::mkostemp(buffer.data(), O_CLOEXEC);
    if (fd < 0) return Report::from_errno(errno);
    // The object exists before fchmod, so a fchmod failure still closes and removes the temporary
    // file through the destructor.
    ReportFile file(path, std::string(buffer.data()), fd);
    if (::fchmod(fd, target_mode(path)) != 0) return Report::from_errno(errno);
    return file;
}

ReportFile::ReportFile(ReportFile&& other) noexcept
    : path_(std::move(other.path_)), temporary_(std::move(other.temporary_)), fd_(other.fd_) {
    // Clearing the moved-from state keeps its destructor from closing the descriptor or unlinking
    // the file a second time.
    other.temporary_.clear();
    other.fd_ = -1;
}

ReportFile::~ReportFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

Status ReportFile::write(std::string_view text) {
    if (fd_ < 0) {
        if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) return Report::from_errno(errno);
        return success();
    }
    while (!text.empty()) {
        // write may store fewer bytes than asked, so the loop advances past what was written until
        // nothing is left. EINTR retries the same call.
        const ssize_t written = ::write(fd_, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return Report::from_errno(errno);
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return success();
}

Status ReportFile::commit() {
    if (temporary_.empty()) {
        if (std::fflush(stdout) != 0) return Report::from_errno(errno);
        return success();
    }
    const int fd = fd_;
    // fd_ is cleared before close, so the destructor never closes it again. If close or rename
    // fails, temporary_ is still set and the destructor unlinks the file.
    fd_ = -1;
    if (::close(fd) != 0) return Report::from_errno(errno);
    if (::rename(temporary_.c_str(), path_.c_str()) != 0) return Report::from_errno(errno);
    temporary_.clear();
    return success();
}

}  // namespace meltova::verify
