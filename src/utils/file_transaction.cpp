#include "utils/file_transaction.hpp"

#include <cerrno>
#include <optional>

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include "utils/logging.hpp"

namespace meltova {

namespace {

constexpr std::string_view kLogTarget = "meltova::output";

}  // namespace

FileTransaction::~FileTransaction() {
    if (!kept_.empty() || !changed_.empty()) static_cast<void>(roll_back());
}

FileTransaction::Kept* FileTransaction::kept_for(const std::string& path) noexcept {
    for (Kept& kept : kept_) {
        if (kept.path == path) return &kept;
    }
    return nullptr;
}

Status FileTransaction::keep(const std::string& path, const std::string& kept) {
    struct stat info {};
    // A name too long for its folder, or below a file, names nothing to keep.
    if (::lstat(path.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG)) {
        return success();
    }
    if (::link(path.c_str(), kept.c_str()) == 0) {
        kept_.push_back({path, kept, false, false});
        return success();
    }
    if (errno == ENOENT) return success();
    // No hard link here (the file system makes none, or refuses one to this file): move the file aside instead.
    if (::rename(path.c_str(), kept.c_str()) != 0) {
        if (errno == ENOENT) return success();
        return Report::from_errno(errno).context(fmt::format("Could not replace `{}`", path));
    }
    kept_.push_back({path, kept, true, false});
    changed_.push_back(path);
    return success();
}

Status FileTransaction::remove(const std::string& path) {
    if (::unlink(path.c_str()) != 0) {
        if (errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG) return success();
        return Report::from_errno(errno).context(fmt::format("Could not remove the old index `{}`", path));
    }
    changed_.push_back(path);
    return success();
}

Status FileTransaction::rename(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) {
        return Report::from_errno(errno).context(fmt::format("Could not rename `{}` to `{}`", from, to));
    }
    changed_.push_back(to);
    return success();
}

void FileTransaction::finish() noexcept {
    for (const Kept& kept : kept_) {
        if (::unlink(kept.kept.c_str()) == 0 || errno == ENOENT) continue;
        // The new files are in place: the run succeeded, and only the copy of an old file remains.
        MELTOVA_WARN(fmt::format("Could not remove `{}`, the copy of the replaced `{}`", kept.kept, kept.path),
                     log::kv("error", Report::from_errno(errno).message()));
    }
    kept_.clear();
    changed_.clear();
}

Status FileTransaction::roll_back() {
    std::optional<Report> failure;
    for (auto name = changed_.rbegin(); name != changed_.rend(); ++name) {
        Kept* kept = kept_for(*name);
        // A name changed twice got its kept file back at its last change.
        const int restored = kept != nullptr ? ::rename(kept->kept.c_str(), name->c_str()) : ::unlink(name->c_str());
        if (restored == 0 || errno == ENOENT) continue;
        const int error = errno;
        if (!failure) failure = Report::from_errno(error).context(fmt::format("Could not restore `{}`", *name));
        if (kept != nullptr) {
            kept->stranded = true;
            failure->note(fmt::format("The earlier `{}` is kept as `{}`", *name, kept->kept));
        }
    }
    for (const Kept& kept : kept_) {
        if (!kept.aside && !kept.stranded) ::unlink(kept.kept.c_str());
    }
    kept_.clear();
    changed_.clear();
    if (!failure) return success();
    return std::move(*failure);
}

}  // namespace meltova
