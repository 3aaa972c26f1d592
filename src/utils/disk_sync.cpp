/*
 * Flushes written files and folder entries to disk. Both entry points open the path, sync it
 * through `sync_and_close`, and treat some refusals as nothing to do. `FolderSync` remembers the
 * device and inode of each folder it has synced, so that repeat calls for the same folder are
 * skipped.
 */
#include "utils/disk_sync.hpp"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

namespace meltova {

namespace {

Report not_synced(const std::string& path, int error) {
    return Report::from_errno(error).context(fmt::format("Could not sync `{}`", path));
}

// Syncs the open `fd` (fsync for a folder's entries, fdatasync for a file's data) and closes it.
Status sync_and_close(int fd, const std::string& path, bool folder) {
    int synced = 0;
    do {
        synced = folder ? ::fsync(fd) : ::fdatasync(fd);
    } while (synced != 0 && errno == EINTR);
    // errno is saved before `close`, which may overwrite it. EINVAL and ENOTSUP mean the file
    // system cannot sync, and they count as success.
    const int error = synced != 0 && errno != EINVAL && errno != ENOTSUP ? errno : 0;
    ::close(fd);
    if (error != 0) return not_synced(path, error);
    return success();
}

}  // namespace

Status sync_file_data(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // A file the owner may not read is opened again for writing only.
    if (fd < 0 && errno == EACCES) fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    // A missing file, or one that can be neither read nor written, is skipped without error.
    if (fd < 0) return errno == ENOENT || errno == EACCES ? success() : Status(not_synced(path, errno));
    return sync_and_close(fd, path, false);
}

Status FolderSync::sync(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECTORY);
    if (fd < 0) return errno == EACCES ? success() : Status(not_synced(folder, errno));
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        return not_synced(folder, error);
    }
    const Synced id{info.st_dev, info.st_ino};
    // A folder reached under a second name matches by device and inode, is closed, and is not
    // synced again.
    if (std::find(synced_.begin(), synced_.end(), id) != synced_.end()) {
        ::close(fd);
        return success();
    }
    synced_.push_back(id);
    return sync_and_close(fd, folder, true);
}

}  // namespace meltova
