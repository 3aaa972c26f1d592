/*
 * Finds the ancestor folders of an output path that do not exist, then creates them and returns
 * that list outermost first so the caller can sync them.
 */
#include "utils/output_folders.hpp"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>

namespace meltova {

std::vector<std::string> missing_folders(const std::string& path) {
    std::vector<std::string> missing;
    if (path == "-") return missing;
    struct stat info {};
    // Walks upward from the parent and stops at the first folder that exists or whose lstat fails
    // with anything but ENOENT; e.g. for a/b/c/out with only a present, it collects a/b/c then
    // a/b.
    for (std::filesystem::path folder = std::filesystem::path(path).parent_path();
         !folder.empty() && ::lstat(folder.c_str(), &info) != 0 && errno == ENOENT; folder = folder.parent_path()) {
        missing.push_back(folder.string());
    }
    // Collected innermost first, so reversing puts the outermost first.
    std::reverse(missing.begin(), missing.end());
    return missing;
}

Result<std::vector<std::string>> make_output_folders(const std::string& path) {
    std::vector<std::string> missing = missing_folders(path);
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    // The list is computed before creating anything, because afterwards every folder exists and
    // none would be found.
    if (path == "-" || folder.empty()) return missing;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return Report(error.message());
    return missing;
}

}  // namespace meltova
