#include "utils/staged_output.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <limits>

#include <fcntl.h>
#include <fmt/format.h>
#include <htslib/hts.h>
#include <linux/capability.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "utils/disk_sync.hpp"
#include "utils/file_transaction.hpp"
#include "utils/logging.hpp"
#include "utils/output_cleanup.hpp"

namespace meltova {

namespace {

constexpr std::string_view kLogTarget = "meltova::output";

// The longest suffix of a companion (".tbi", ".csi"): the temporary name leaves room for it.
constexpr std::size_t kCompanionRoom = 4;
// Within the path limit, room besides for the "./" put before a relative path handed to htslib.
constexpr std::size_t kLocalPrefixRoom = 2;
// The widest counter of a temporary name: whether a name fits does not depend on the counter.
constexpr std::size_t kCounterDigits = std::numeric_limits<unsigned>::digits10 + 1;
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

// The longest file name that `folder` takes; NAME_MAX for a folder yet to be made.
std::size_t name_limit(const std::filesystem::path& folder) {
    const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    return limit > 0 ? static_cast<std::size_t>(limit) : NAME_MAX;
}

// The longest path, in bytes without the closing NUL, that the file system of `folder` takes.
std::size_t path_limit(const std::filesystem::path& folder) {
    const long limit = ::pathconf(folder.c_str(), _PC_PATH_MAX);
    return (limit > 0 ? static_cast<std::size_t>(limit) : PATH_MAX) - 1;
}

Report name_too_long(const std::string& path, std::size_t limit) {
    const std::filesystem::path file(path);
    return Report::from_errno(ENAMETOOLONG)
        .note(fmt::format("A file name in `{}` has at most {} bytes; `{}` has {}", directory_of(file).string(), limit,
                          file.filename().string(), file.filename().string().size()));
}

Report path_too_long(const std::string& path, std::size_t limit) {
    return Report::from_errno(ENAMETOOLONG)
        .note(fmt::format("A path has at most {} bytes; `{}` has {}", limit, path, path.size()));
}

// Checks that the whole of `path` fits the path limit and each of its names the name limit of its folder.
Status check_fits(const std::string& path) {
    const std::size_t longest = path_limit(directory_of(path));
    if (path.size() > longest) return path_too_long(path, longest);
    std::filesystem::path walked;
    for (const std::filesystem::path& name : std::filesystem::path(path)) {
        const std::filesystem::path folder = walked.empty() ? std::filesystem::path(".") : walked;
        walked /= name;
        const std::size_t limit = name_limit(folder);
        if (name.native().size() > limit) return name_too_long(walked.string(), limit);
    }
    return success();
}

// How much of the end of a file's name its hidden name beside it keeps: the folder's name limit and the path limit,
// less the prefix with the widest counter and room for a companion. Fails when the folder leaves no room for the
// prefix.
Result<std::size_t> hidden_name_room(const std::filesystem::path& file) {
    const std::filesystem::path folder = directory_of(file);
    const std::size_t names = name_limit(folder);
    const std::size_t paths = path_limit(folder);
    const std::size_t prefix = fmt::format(".meltova-{}-.", ::getpid()).size() + kCounterDigits;
    const std::size_t beside = (file.parent_path() / "x").native().size() - 1;
    if (names < prefix + kCompanionRoom || paths < beside + prefix + kCompanionRoom + kLocalPrefixRoom) {
        return Report::from_errno(ENAMETOOLONG)
            .note(fmt::format("A file name in `{}` has at most {} bytes and a path at most {}: too few for the hidden "
                              "names under which files are written or kept there",
                              folder.string(), names, paths));
    }
    return std::min(names - prefix - kCompanionRoom, paths - beside - prefix - kCompanionRoom - kLocalPrefixRoom);
}

// The hidden path beside `file`, in its folder, under which a new file is written or an old one kept:
// `.meltova-<pid>-<n>.` and as much of the end of the file's name as fits, with room for a companion's suffix, within
// the folder's name limit and the path limit.
Result<std::string> temporary_name(const std::filesystem::path& file) {
    MELTOVA_TRY_ASSIGN(const std::size_t room, hidden_name_room(file));
    const std::string name = file.filename().string();
    std::size_t cut = name.size() > room ? name.size() - room : 0;
    // Never start inside a UTF-8 sequence.
    while (cut < name.size() && (static_cast<unsigned char>(name[cut]) & 0xC0U) == 0x80U) ++cut;
    const std::string prefix =
        fmt::format(".meltova-{}-{}.", ::getpid(), next_name.fetch_add(1, std::memory_order_relaxed));
    return (file.parent_path() / (prefix + name.substr(cut))).string();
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

// Refuses an output one of whose names holds htslib's "##idx##": htslib opens the name before it and reads the rest as
// the name of an index, so the data would go elsewhere. Errors: "Could not create `{path}`".
Status check_index_delimiter(const std::string& path, const Resolved& resolved) {
    if (resolved.mode == StagedOutput::Mode::StandardOutput) return success();
    for (const std::string& name : resolved.names) {
        if (name.find(HTS_IDX_DELIM) == std::string::npos) continue;
        return Report(fmt::format("`{}` holds `{}`, which htslib reads in a file name as the start of an index name",
                                  name, HTS_IDX_DELIM))
            .context(fmt::format("Could not create `{}`", path))
            .suggestion("Choose an output name without `" HTS_IDX_DELIM "`");
    }
    return success();
}

// Checks that the output `path`, as resolved, can be staged within the file system's limits: the target fits them,
// and its folder and that of each index its commit replaces leave room for the hidden names under which the new file
// is written and the old files are kept. Errors: "Could not create `{path}`".
Status check_staged_names(const std::string& path, const Resolved& resolved, IndexFamily indexes) {
    const auto failed = [&path](Report cause) {
        return std::move(cause).context(fmt::format("Could not create `{}`", path));
    };
    Status fits = check_fits(resolved.target);
    if (!fits.ok()) return failed(std::move(fits).error());
    std::vector<std::string> kept = indexes_beside(resolved.names, indexes);
    kept.insert(kept.begin(), resolved.target);
    for (const std::string& file : kept) {
        // An index whose path does not fit cannot be there to keep.
        if (!check_fits(file).ok()) continue;
        Result<std::size_t> room = hidden_name_room(file);
        if (!room.ok()) return failed(std::move(room).error());
    }
    return success();
}

// Checks the names of the output `path` as resolved: none holds htslib's index marker and, when staged, they fit the
// file system's limits (`check_staged_names`).
Status check_names(const std::string& path, const Resolved& resolved, IndexFamily indexes) {
    MELTOVA_TRY(check_index_delimiter(path, resolved));
    if (resolved.mode != StagedOutput::Mode::Staged) return success();
    return check_staged_names(path, resolved, indexes);
}

// Checks that the index `suffix` beside `target` fits the file system's limits. Errors: "Could not create the index
// `{index}`".
Status check_index_name(const std::string& target, std::string_view suffix) {
    const std::string index = target + std::string(suffix);
    return check_fits(index).with_context([&] { return fmt::format("Could not create the index `{}`", index); });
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
    MELTOVA_TRY(check_names(path, resolved, indexes));
    if (resolved.mode != Mode::Staged) return StagedOutput(path, resolved.target, path, resolved.mode, indexes);
    install_staged_output_cleanup();
    MELTOVA_TRY_ASSIGN(std::string temporary, temporary_name(resolved.target).with_context([&] {
        return fmt::format("Could not create `{}`", path);
    }));
    StagedOutput staged(path, resolved.target, std::move(temporary), Mode::Staged, indexes);
    staged.names_ = std::move(resolved.names);
    MELTOVA_TRY_ASSIGN(const int slot, register_temporary(staged.write_path_));
    staged.slots_.push_back(slot);
    return staged;
}

StagedOutput::StagedOutput(StagedOutput&& other) noexcept
    : final_path_(std::move(other.final_path_)),
      target_(std::move(other.target_)),
      names_(std::move(other.names_)),
      made_folders_(std::move(other.made_folders_)),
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
        made_folders_ = std::move(other.made_folders_);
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
    MELTOVA_TRY(check_index_name(target_, suffix));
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
        Result<std::string> hidden = temporary_name(path);
        if (!hidden.ok()) return failed(std::move(hidden).error());
        Status kept = transaction.keep(path, *hidden);
        if (!kept.ok()) return failed(std::move(kept).error());
    }
    return success();
}

Status StagedOutput::sync_written() const {
    Status synced = [&]() -> Status {
        MELTOVA_TRY(sync_file_data(write_path_));
        for (const std::string& suffix : suffixes_) MELTOVA_TRY(sync_file_data(write_path_ + suffix));
        return success();
    }();
    if (!synced.ok()) return failed(std::move(synced).error());
    return success();
}

Status StagedOutput::sync_folders(FolderSync& folders) const {
    // The old indexes were removed beside every name, the new files renamed beside the last one, the target; each
    // folder made for the output holds its entry in the folder above it.
    std::vector<std::string> changed;
    for (const std::string& name : names_) changed.push_back(directory_of(name).lexically_normal().string());
    for (auto made = made_folders_.rbegin(); made != made_folders_.rend(); ++made) {
        changed.push_back(directory_of(*made).lexically_normal().string());
    }
    for (const std::string& folder : changed) {
        Status done = folders.sync(folder);
        if (!done.ok()) return failed(std::move(done).error());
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
        for (const std::string& suffix : suffixes_)
            MELTOVA_TRY(transaction.rename(write_path_ + suffix, target_ + suffix));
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
    // Before the first step, so that a failed sync changes nothing, and before signals are held back, which a long
    // sync would keep waiting.
    for (const StagedOutput* output : staged) MELTOVA_TRY(output->sync_written());
    const SignalHold hold;
    FileTransaction transaction;
    Status done = [&]() -> Status {
        for (const StagedOutput* output : staged) MELTOVA_TRY(output->keep_replaced(transaction));
        for (StagedOutput* output : staged) MELTOVA_TRY(output->move_into_place(transaction));
        FolderSync folders;
        for (const StagedOutput* output : staged) MELTOVA_TRY(output->sync_folders(folders));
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

Status check_output_limits(const std::string& path, IndexFamily indexes, std::string_view index) {
    MELTOVA_TRY_ASSIGN(const Resolved resolved, resolve(path));
    MELTOVA_TRY(check_names(path, resolved, indexes));
    if (resolved.mode == StagedOutput::Mode::Staged && !index.empty()) {
        MELTOVA_TRY(check_index_name(resolved.target, index));
    }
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
