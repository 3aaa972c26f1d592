#include "utils/output_folders.hpp"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <mutex>
#include <system_error>

#include <sys/stat.h>

namespace meltova {

namespace {

// The folders made above an output, until its output takes them.
struct MadeFolders {
    std::string path;
    std::vector<std::string> folders;
};

std::mutex made_lock;
std::vector<MadeFolders> made;

}  // namespace

std::vector<std::string> missing_folders(const std::string& path) {
    std::vector<std::string> missing;
    if (path == "-") return missing;
    struct stat info {};
    for (std::filesystem::path folder = std::filesystem::path(path).parent_path();
         !folder.empty() && ::lstat(folder.c_str(), &info) != 0 && errno == ENOENT; folder = folder.parent_path()) {
        missing.push_back(folder.string());
    }
    std::reverse(missing.begin(), missing.end());
    return missing;
}

Status make_output_folders(const std::string& path) {
    if (path == "-") return success();
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (folder.empty()) return success();
    std::vector<std::string> missing = missing_folders(path);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return Report(error.message());
    if (missing.empty()) return success();
    const std::lock_guard lock(made_lock);
    std::erase_if(made, [&path](const MadeFolders& entry) { return entry.path == path; });
    made.push_back({path, std::move(missing)});
    return success();
}

std::vector<std::string> take_made_folders(const std::string& path) {
    const std::lock_guard lock(made_lock);
    const auto found =
        std::find_if(made.begin(), made.end(), [&path](const MadeFolders& entry) { return entry.path == path; });
    if (found == made.end()) return {};
    std::vector<std::string> folders = std::move(found->folders);
    made.erase(found);
    return folders;
}

}  // namespace meltova
