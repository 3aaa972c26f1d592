#include "utils/staged_output.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <mutex>

#include <fmt/format.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "utils/logging.hpp"

namespace meltova {

namespace {

constexpr std::string_view kLogTarget = "meltova::output";

// The temporary files to remove on a terminating signal: fixed slots, so that the handler reads them without
// locking or allocating. A slot is free (0), changing (1) or live (2); the handler only reads live slots.
constexpr std::size_t kSlotCount = 128;
constexpr std::size_t kMaxPath = 4096;
// As the kernel's limit on links followed in one lookup.
constexpr int kMaxLinks = 40;

struct Slot {
    std::atomic<int> state{0};
    std::array<char, kMaxPath> path{};
};

std::array<Slot, kSlotCount> registry;
std::atomic<unsigned> next_name{0};

constexpr int kFree = 0;
constexpr int kChanging = 1;
constexpr int kLive = 2;

constexpr std::array<int, 5> kCleanupSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

Result<int> claim_slot(const std::string& path) {
    if (path.size() >= kMaxPath) return Report(fmt::format("the path `{}` is too long", path));
    for (std::size_t index = 0; index < kSlotCount; ++index) {
        Slot& slot = registry[index];
        int expected = kFree;
        if (!slot.state.compare_exchange_strong(expected, kChanging, std::memory_order_acq_rel)) continue;
        std::memcpy(slot.path.data(), path.c_str(), path.size() + 1);
        slot.state.store(kLive, std::memory_order_release);
        return static_cast<int>(index);
    }
    return Report(fmt::format("more than {} temporary output files are open", kSlotCount));
}

void release_slot(int index) noexcept {
    Slot& slot = registry[static_cast<std::size_t>(index)];
    slot.state.store(kChanging, std::memory_order_release);
    slot.path[0] = '\0';
    slot.state.store(kFree, std::memory_order_release);
}

extern "C" void remove_staged_files(int signal_number) {
    for (Slot& slot : registry) {
        if (slot.state.load(std::memory_order_acquire) == kLive) ::unlink(slot.path.data());
    }
    // The handler was reset to the default on entry: the signal ends the process once this handler returns.
    ::raise(signal_number);
}

std::filesystem::path directory_of(const std::filesystem::path& path) {
    return path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
}

// A link in /proc names an open descriptor rather than a path: it is written through, not followed.
bool on_procfs(const std::filesystem::path& link) {
    struct statfs info {};
    return ::statfs(directory_of(link).c_str(), &info) == 0 && info.f_type == PROC_SUPER_MAGIC;
}

struct Resolved {
    StagedOutput::Mode mode;
    std::string target;
};

// Follows the links of `path` to the file that receives the data.
Result<Resolved> resolve(const std::string& path) {
    if (path == "-") return Resolved{StagedOutput::Mode::StandardOutput, path};
    std::filesystem::path current(path);
    if (!current.has_filename()) return Resolved{StagedOutput::Mode::InPlace, path};
    for (int followed = 0; followed <= kMaxLinks; ++followed) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0) return Resolved{StagedOutput::Mode::Staged, current.string()};
        if (S_ISREG(info.st_mode)) return Resolved{StagedOutput::Mode::Staged, current.string()};
        if (!S_ISLNK(info.st_mode) || on_procfs(current)) return Resolved{StagedOutput::Mode::InPlace, path};
        std::error_code error;
        const std::filesystem::path next = std::filesystem::read_symlink(current, error);
        if (error)
            return Report(error.message()).context(fmt::format("Could not read the link `{}`", current.string()));
        current = next.is_absolute() ? next : directory_of(current) / next;
    }
    return Report::from_errno(ELOOP).context(fmt::format("Could not follow the links of `{}`", path));
}

Report rename_failure(int error, const std::string& from, const std::string& to) {
    return Report::from_errno(error).context(fmt::format("Could not rename `{}` to `{}`", from, to));
}

}  // namespace

Result<std::string> output_target(const std::string& path) {
    MELTOVA_TRY_ASSIGN(Resolved resolved, resolve(path));
    return std::move(resolved.target);
}

Result<StagedOutput> StagedOutput::create(const std::string& path, IndexFamily indexes) {
    MELTOVA_TRY_ASSIGN(Resolved resolved, resolve(path));
    if (resolved.mode != Mode::Staged) return StagedOutput(path, resolved.target, path, resolved.mode, indexes);
    install_staged_output_cleanup();
    const std::filesystem::path target(resolved.target);
    const std::string name = fmt::format(".meltova-{}-{}.{}", ::getpid(),
                                         next_name.fetch_add(1, std::memory_order_relaxed), target.filename().string());
    StagedOutput staged(path, resolved.target, (target.parent_path() / name).string(), Mode::Staged, indexes);
    MELTOVA_TRY_ASSIGN(const int slot, claim_slot(staged.write_path_));
    staged.slots_.push_back(slot);
    return staged;
}

StagedOutput::StagedOutput(StagedOutput&& other) noexcept
    : final_path_(std::move(other.final_path_)),
      target_(std::move(other.target_)),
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
    for (const int slot : slots_) release_slot(slot);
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
    MELTOVA_TRY_ASSIGN(const int slot, claim_slot(path));
    slots_.push_back(slot);
    suffixes_.emplace_back(suffix);
    return std::optional<std::string>(std::move(path));
}

std::vector<std::string> StagedOutput::old_indexes() const {
    std::vector<std::string> paths = index_paths(target_, indexes_);
    for (const std::string& suffix : suffixes_) {
        std::string written = target_ + suffix;
        if (std::find(paths.begin(), paths.end(), written) == paths.end()) paths.push_back(std::move(written));
    }
    return paths;
}

Status StagedOutput::check_commit() const {
    if (slots_.empty()) return success();
    const auto failed = [this](Report cause) {
        return std::move(cause).context(fmt::format("Could not move the new `{}` into place", final_path_));
    };
    const std::string folder = directory_of(target_).string();
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        return failed(Report::from_errno(errno).context(fmt::format("Could not write to the folder `{}`", folder)));
    }
    std::vector<std::string> replaced = old_indexes();
    replaced.insert(replaced.begin(), target_);
    for (const std::string& path : replaced) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
            return failed(Report::from_errno(EISDIR).context(fmt::format("Could not replace `{}`", path)));
        }
    }
    return success();
}

Status StagedOutput::commit() {
    if (slots_.empty()) return success();
    MELTOVA_TRY(check_commit());
    return move_into_place().with_context(
        [this] { return fmt::format("Could not move the new `{}` into place", final_path_); });
}

Status StagedOutput::move_into_place() {
    // A replaced file keeps its permissions.
    struct stat existing {};
    if (::stat(target_.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
        ::chmod(write_path_.c_str(), existing.st_mode & 07777);
    }
    for (const std::string& old : old_indexes()) {
        if (::unlink(old.c_str()) != 0 && errno != ENOENT) {
            return Report::from_errno(errno).context(fmt::format("Could not remove the old index `{}`", old));
        }
    }
    if (::rename(write_path_.c_str(), target_.c_str()) != 0) return rename_failure(errno, write_path_, target_);
    for (const std::string& suffix : suffixes_) {
        const std::string from = write_path_ + suffix;
        const std::string to = target_ + suffix;
        if (::rename(from.c_str(), to.c_str()) != 0) return rename_failure(errno, from, to);
    }
    for (const int slot : slots_) release_slot(slot);
    slots_.clear();
    return success();
}

Status commit_outputs(std::initializer_list<StagedOutput*> outputs) {
    for (const StagedOutput* output : outputs) {
        if (output != nullptr) MELTOVA_TRY(output->check_commit());
    }
    for (StagedOutput* output : outputs) {
        if (output != nullptr) MELTOVA_TRY(output->commit());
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
    if (::access(folder.c_str(), W_OK | X_OK) != 0) return refuse(errno);
    struct statvfs space {};
    if (::statvfs(folder.c_str(), &space) == 0 && space.f_bavail == 0) return refuse(ENOSPC);
    return success();
}

void install_staged_output_cleanup() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_handler = remove_staged_files;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND;
        for (const int signal_number : kCleanupSignals) {
            // A signal the process was started with ignored (nohup, a background job) stays ignored.
            struct sigaction inherited {};
            if (sigaction(signal_number, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN) continue;
            sigaction(signal_number, &action, nullptr);
        }
    });
}

}  // namespace meltova
