#include "utils/staged_output.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <filesystem>

#include <fcntl.h>
#include <fmt/format.h>
#include <linux/capability.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "utils/file_transaction.hpp"
#include "utils/logging.hpp"
#include "utils/output_cleanup.hpp"

namespace meltova {

namespace {

constexpr std::string_view kLogTarget = "meltova::output";

// The longest suffix of a companion (".tbi", ".csi"): the temporary name leaves room for it.
constexpr std::size_t kCompanionRoom = 4;
// As the kernel's limit on links followed in one lookup.
constexpr int kMaxLinks = 40;

std::atomic<unsigned> next_name{0};

std::filesystem::path directory_of(const std::filesystem::path& path) {
    return path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
}

// A link in /proc names an open descriptor rather than a path: it is written through, not followed.
bool on_procfs(const std::filesystem::path& link) {
    struct statfs info {};
    return ::statfs(directory_of(link).c_str(), &info) == 0 && info.f_type == PROC_SUPER_MAGIC;
}

// The longest file name that `folder` takes.
std::size_t name_limit(const std::filesystem::path& folder) {
    const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    return limit > 0 ? static_cast<std::size_t>(limit) : NAME_MAX;
}

Report name_too_long(const std::string& path, std::size_t limit) {
    const std::filesystem::path file(path);
    return Report::from_errno(ENAMETOOLONG)
        .note(fmt::format("A file name in `{}` has at most {} bytes; `{}` has {}", directory_of(file).string(), limit,
                          file.filename().string(), file.filename().string().size()));
}

// `.meltova-<pid>-<n>.<name>`, with only as much of the end of the name as leaves room for a companion's suffix
// within the folder's limit.
std::string temporary_name(const std::string& name, std::size_t limit) {
    const std::string prefix =
        fmt::format(".meltova-{}-{}.", ::getpid(), next_name.fetch_add(1, std::memory_order_relaxed));
    const std::size_t room = limit > prefix.size() + kCompanionRoom ? limit - prefix.size() - kCompanionRoom : 0;
    std::size_t cut = name.size() > room ? name.size() - room : 0;
    // Never start inside a UTF-8 sequence.
    while (cut < name.size() && (static_cast<unsigned char>(name[cut]) & 0xC0U) == 0x80U) ++cut;
    return prefix + name.substr(cut);
}

// A hidden name beside `path`, in its folder, for a file the commit keeps until it has ended.
std::string hidden_path(const std::string& path) {
    const std::filesystem::path file(path);
    return (file.parent_path() / temporary_name(file.filename().string(), name_limit(directory_of(file)))).string();
}

// The indexes of `family` beside each name of an output, each once.
std::vector<std::string> indexes_beside(const std::vector<std::string>& names, IndexFamily family) {
    std::vector<std::string> paths;
    for (const std::string& name : names) {
        for (std::string& index : index_paths(name, family)) {
            if (std::find(paths.begin(), paths.end(), index) == paths.end()) paths.push_back(std::move(index));
        }
    }
    return paths;
}

// Whether this process holds CAP_FOWNER, which lets it remove another user's file from a sticky folder.
bool may_override_owner() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    std::array<__user_cap_data_struct, _LINUX_CAPABILITY_U32S_3> data{};
    if (::syscall(SYS_capget, &header, data.data()) != 0) return false;
    return (data[CAP_FOWNER / 32].effective & (1U << (CAP_FOWNER % 32))) != 0;
}

// Checks that this process may add, rename and remove entries of `folder`.
Status check_writable_folder(const std::string& folder) {
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
        return Report::from_errno(errno).context(fmt::format("Could not write to the folder `{}`", folder));
    }
    return success();
}

// Checks that this process may remove the existing file `path`, or rename another over it: it needs write and search
// access to the folder and, in a folder with the sticky bit (a shared one, as /tmp), to own the file or the folder.
Status check_removable(const std::string& path, const struct stat& file) {
    const std::string folder = directory_of(path).string();
    MELTOVA_TRY(check_writable_folder(folder));
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) return Report::from_errno(errno);
    const uid_t user = ::geteuid();
    if ((info.st_mode & S_ISVTX) != 0 && file.st_uid != user && info.st_uid != user && !may_override_owner()) {
        return Report::from_errno(EPERM).note(fmt::format(
            "`{}` is a shared folder: only the owner of a file or of the folder may replace the file", folder));
    }
    return success();
}

struct Resolved {
    StagedOutput::Mode mode;
    std::string target;
    std::vector<std::string> names;  // the path as given, each link it passes through, and the target
};

// Follows the links of `path` to the file that receives the data.
Result<Resolved> resolve(const std::string& path) {
    if (path == "-") return Resolved{StagedOutput::Mode::StandardOutput, path, {path}};
    std::filesystem::path current(path);
    if (!current.has_filename()) return Resolved{StagedOutput::Mode::InPlace, path, {path}};
    std::vector<std::string> names;
    for (int followed = 0; followed <= kMaxLinks; ++followed) {
        names.push_back(current.string());
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0 || S_ISREG(info.st_mode)) {
            return Resolved{StagedOutput::Mode::Staged, current.string(), std::move(names)};
        }
        if (!S_ISLNK(info.st_mode) || on_procfs(current)) return Resolved{StagedOutput::Mode::InPlace, path, {path}};
        std::error_code error;
        const std::filesystem::path next = std::filesystem::read_symlink(current, error);
        if (error)
            return Report(error.message()).context(fmt::format("Could not read the link `{}`", current.string()));
        current = next.is_absolute() ? next : directory_of(current) / next;
    }
    return Report::from_errno(ELOOP).context(fmt::format("Could not follow the links of `{}`", path));
}

}  // namespace

Result<std::string> output_target(const std::string& path) {
    MELTOVA_TRY_ASSIGN(Resolved resolved, resolve(path));
    return std::move(resolved.target);
}

Result<std::vector<std::string>> link_names(const std::string& path) {
    MELTOVA_TRY_ASSIGN(Resolved resolved, resolve(path));
    return std::move(resolved.names);
}

Result<std::vector<std::string>> removed_indexes(const std::string& path, IndexFamily family) {
    MELTOVA_TRY_ASSIGN(const Resolved resolved, resolve(path));
    if (resolved.mode != StagedOutput::Mode::Staged) return std::vector<std::string>();
    return indexes_beside(resolved.names, family);
}

Result<StagedOutput> StagedOutput::create(const std::string& path, IndexFamily indexes) {
    MELTOVA_TRY_ASSIGN(Resolved resolved, resolve(path));
    if (resolved.mode != Mode::Staged) return StagedOutput(path, resolved.target, path, resolved.mode, indexes);
    install_staged_output_cleanup();
    const std::filesystem::path target(resolved.target);
    const std::size_t limit = name_limit(directory_of(target));
    if (target.filename().string().size() > limit) {
        return name_too_long(resolved.target, limit).context(fmt::format("Could not create `{}`", path));
    }
    const std::string name = temporary_name(target.filename().string(), limit);
    StagedOutput staged(path, resolved.target, (target.parent_path() / name).string(), Mode::Staged, indexes);
    staged.names_ = std::move(resolved.names);
    MELTOVA_TRY_ASSIGN(const int slot, register_temporary(staged.write_path_));
    staged.slots_.push_back(slot);
    return staged;
}

StagedOutput::StagedOutput(StagedOutput&& other) noexcept
    : final_path_(std::move(other.final_path_)),
      target_(std::move(other.target_)),
      names_(std::move(other.names_)),
      write_path_(std::move(other.write_path_)),
      mode_(other.mode_),
      indexes_(other.indexes_),
      warned_(other.warned_),
      suffixes_(std::move(other.suffixes_)),
      slots_(std::move(other.slots_)) {
    other.slots_.clear();
}

StagedOutput& StagedOutput::operator=(StagedOutput&& other) noexcept {
    if (this != &other) {
        discard();
        final_path_ = std::move(other.final_path_);
        target_ = std::move(other.target_);
        names_ = std::move(other.names_);
        write_path_ = std::move(other.write_path_);
        mode_ = other.mode_;
        indexes_ = other.indexes_;
        warned_ = other.warned_;
        suffixes_ = std::move(other.suffixes_);
        slots_ = std::move(other.slots_);
        other.slots_.clear();
    }
    return *this;
}

StagedOutput::~StagedOutput() { discard(); }

void StagedOutput::discard() noexcept {
    if (slots_.empty()) return;
    ::unlink(write_path_.c_str());
    for (const std::string& suffix : suffixes_) ::unlink((write_path_ + suffix).c_str());
    for (const int slot : slots_) unregister_temporary(slot);
    slots_.clear();
}

Result<std::optional<std::string>> StagedOutput::companion(std::string_view suffix) {
    if (mode_ == Mode::StandardOutput) return std::optional<std::string>();
    if (mode_ == Mode::InPlace) {
        if (!warned_) {
            MELTOVA_WARN("The output is not a regular file: no index is written beside it",
                         log::kv("path", final_path_), log::kv("index", std::string(suffix)));
            warned_ = true;
        }
        return std::optional<std::string>();
    }
    std::string path = write_path_ + std::string(suffix);
    if (std::find(suffixes_.begin(), suffixes_.end(), suffix) != suffixes_.end()) {
        return std::optional<std::string>(std::move(path));
    }
    const std::string index = target_ + std::string(suffix);
    const std::size_t limit = name_limit(directory_of(target_));
    if (std::filesystem::path(index).filename().string().size() > limit) {
        return name_too_long(index, limit).context(fmt::format("Could not create the index `{}`", index));
    }
    MELTOVA_TRY_ASSIGN(const int slot, register_temporary(path));
    slots_.push_back(slot);
    suffixes_.emplace_back(suffix);
    return std::optional<std::string>(std::move(path));
}

std::vector<std::string> StagedOutput::replaced() const {
    std::vector<std::string> paths = old_indexes();
    paths.insert(paths.begin(), target_);
    return paths;
}

std::vector<std::string> StagedOutput::old_indexes() const {
    std::vector<std::string> paths = indexes_beside(names_, indexes_);
    for (const std::string& suffix : suffixes_) {
        std::string written = target_ + suffix;
        if (std::find(paths.begin(), paths.end(), written) == paths.end()) paths.push_back(std::move(written));
    }
    return paths;
}

Status StagedOutput::check_commit() const {
    if (slots_.empty()) return success();
    Status writable = check_writable_folder(directory_of(target_).string());
    if (!writable.ok()) return failed(std::move(writable).error());
    for (const std::string& path : replaced()) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) continue;
        const auto replacing = [&path](Report cause) {
            return std::move(cause).context(fmt::format("Could not replace `{}`", path));
        };
        if (S_ISDIR(info.st_mode)) return failed(replacing(Report::from_errno(EISDIR)));
        Status removable = check_removable(path, info);
        if (!removable.ok()) return failed(replacing(std::move(removable).error()));
    }
    return success();
}

Status StagedOutput::commit() { return commit_outputs({this}); }

Report StagedOutput::failed(Report cause) const {
    return std::move(cause).context(fmt::format("Could not move the new `{}` into place", final_path_));
}

Status StagedOutput::keep_replaced(FileTransaction& transaction) const {
    for (const std::string& path : replaced()) {
        Status kept = transaction.keep(path, hidden_path(path));
        if (!kept.ok()) return failed(std::move(kept).error());
    }
    return success();
}

Status StagedOutput::move_into_place(FileTransaction& transaction) {
    // A replaced file keeps its permissions.
    struct stat existing {};
    if (::stat(target_.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
        ::chmod(write_path_.c_str(), existing.st_mode & 07777);
    }
    Status moved = [&]() -> Status {
        for (const std::string& old : old_indexes()) MELTOVA_TRY(transaction.remove(old));
        MELTOVA_TRY(transaction.rename(write_path_, target_));
        for (const std::string& suffix : suffixes_) MELTOVA_TRY(transaction.rename(write_path_ + suffix, target_ + suffix));
        return success();
    }();
    if (!moved.ok()) return failed(std::move(moved).error());
    return success();
}

void StagedOutput::committed() noexcept {
    for (const int slot : slots_) unregister_temporary(slot);
    slots_.clear();
}

Status commit_outputs(std::initializer_list<StagedOutput*> outputs) {
    std::vector<StagedOutput*> staged;
    for (StagedOutput* output : outputs) {
        if (output != nullptr && !output->slots_.empty()) staged.push_back(output);
    }
    for (const StagedOutput* output : staged) MELTOVA_TRY(output->check_commit());
    const SignalHold hold;
    FileTransaction transaction;
    Status done = [&]() -> Status {
        for (const StagedOutput* output : staged) MELTOVA_TRY(output->keep_replaced(transaction));
        for (StagedOutput* output : staged) MELTOVA_TRY(output->move_into_place(transaction));
        return success();
    }();
    if (!done.ok()) {
        Report failure = std::move(done).error();
        // Every old file is back in place, or the report says where it was kept.
        Status restored = transaction.roll_back();
        if (!restored.ok()) {
            failure.note(restored.error().one_line());
            for (const Report::Section& section : restored.error().sections()) failure.note(section.text);
        }
        return failure;
    }
    transaction.finish();
    for (StagedOutput* output : staged) output->committed();
    return success();
}

Status check_output_writable(const std::string& path) {
    MELTOVA_TRY_ASSIGN(const Resolved resolved, resolve(path));
    if (resolved.mode != StagedOutput::Mode::Staged) return success();
    std::filesystem::path folder = directory_of(resolved.target);
    const auto refuse = [&](int error) {
        return Report::from_errno(error).context(fmt::format("Could not write to the folder `{}`", folder.string()));
    };
    struct stat info {};
    while (::stat(folder.c_str(), &info) != 0) {
        const int error = errno;
        const std::filesystem::path above = directory_of(folder);
        if ((error != ENOENT && error != ENOTDIR) || above == folder) return refuse(error);
        folder = above;
    }
    if (!S_ISDIR(info.st_mode)) return refuse(ENOTDIR);
    MELTOVA_TRY(check_writable_folder(folder.string()));
    struct statvfs space {};
    if (::statvfs(folder.c_str(), &space) == 0 && space.f_bavail == 0) return refuse(ENOSPC);
    return success();
}

}  // namespace meltova
