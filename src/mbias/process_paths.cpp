/*
 * Asks the filesystem library for the process's own executable path and working directory, and
 * turns any error code into a report built from its errno value.
 */
#include "mbias/process_paths.hpp"

#include <system_error>

namespace meltova::mbias {

Result<std::filesystem::path> current_executable() {
    std::error_code error;
    // On Linux, /proc/self/exe is a symbolic link to the running binary, so reading it gives the
    // resolved path.
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return Report::from_errno(error.value());
    return path;
}

Result<std::filesystem::path> current_working_directory() {
    std::error_code error;
    std::filesystem::path path = std::filesystem::current_path(error);
    if (error) return Report::from_errno(error.value());
    return path;
}

}  // namespace meltova::mbias
