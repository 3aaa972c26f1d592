/*
 * Explains a failed write of a staged output by the process file size limit, when the staged file
 * has reached that limit.
 */
#include "utils/file_size_limit.hpp"

#include <cerrno>

#include <fmt/format.h>
#include <sys/resource.h>
#include <sys/stat.h>

namespace meltova {

Status report_size_limit(const StagedOutput& output, Status written) {
    // A successful write, or an output that is not staged, returns its status unchanged.
    if (written.ok() || !output.staged()) return written;
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return written;
    struct stat file {};
    // With a soft limit of 1048576 bytes, a staged file of 1048576 bytes or more gets EFBIG. A
    // smaller file, or a failed `stat`, keeps the original error.
    if (::stat(output.path().c_str(), &file) != 0 || static_cast<rlim_t>(file.st_size) < limit.rlim_cur) {
        return written;
    }
    return Report::from_errno(EFBIG)
        .context(fmt::format("Could not write `{}`", output.final_path()))
        .note(fmt::format("Files written by this process are limited to {} bytes (`ulimit -f`)", limit.rlim_cur));
}

}  // namespace meltova
