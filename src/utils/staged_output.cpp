#include "utils/staged_output.hpp"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <mutex>

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

namespace meltova {

namespace {

// The temporary files to remove on a terminating signal: fixed slots, so that the handler reads them without
// locking or allocating. A slot is free (0), changing (1) or live (2); the handler only reads live slots.
constexpr std::size_t kSlotCount = 128;
constexpr std::size_t kMaxPath = 4096;

struct Slot {
    std::atomic<int> state{0};
    std::array<char, kMaxPath> path{};
};

std::array<Slot, kSlotCount> registry;
std::atomic<unsigned> next_name{0};

constexpr int kFree = 0;
constexpr int kChanging = 1;
constexpr int kLive = 2;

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

bool exists_as_other_than_file(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode);
}

Report rename_failure(int error, const std::string& from, const std::string& to) {
    return Report::from_errno(error).context(fmt::format("Could not rename `{}` to `{}`", from, to));
}

}  // namespace

Result<StagedOutput> StagedOutput::create(const std::string& path) {
    const std::filesystem::path final_path(path);
    if (path == "-" || !final_path.has_filename() || exists_as_other_than_file(path)) return StagedOutput(path, path);
    install_staged_output_cleanup();
    const std::string name =
        fmt::format(".meltova-{}-{}.{}", ::getpid(), next_name.fetch_add(1, std::memory_order_relaxed),
                    final_path.filename().string());
    StagedOutput staged(path, (final_path.parent_path() / name).string());
    MELTOVA_TRY_ASSIGN(const int slot, claim_slot(staged.write_path_));
    staged.slots_.push_back(slot);
    return staged;
}

StagedOutput::StagedOutput(StagedOutput&& other) noexcept
    : final_path_(std::move(other.final_path_)),
      write_path_(std::move(other.write_path_)),
      suffixes_(std::move(other.suffixes_)),
      slots_(std::move(other.slots_)) {
    other.slots_.clear();
}

StagedOutput& StagedOutput::operator=(StagedOutput&& other) noexcept {
    if (this != &other) {
        discard();
        final_path_ = std::move(other.final_path_);
        write_path_ = std::move(other.write_path_);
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

Result<std::string> StagedOutput::companion(std::string_view suffix) {
    std::string path = write_path_ + std::string(suffix);
    if (!staged()) return path;
    MELTOVA_TRY_ASSIGN(const int slot, claim_slot(path));
    slots_.push_back(slot);
    suffixes_.emplace_back(suffix);
    return path;
}

Status StagedOutput::commit() {
    if (slots_.empty()) return success();
    if (::rename(write_path_.c_str(), final_path_.c_str()) != 0) {
        return rename_failure(errno, write_path_, final_path_);
    }
    for (const std::string& suffix : suffixes_) {
        const std::string from = write_path_ + suffix;
        const std::string to = final_path_ + suffix;
        if (::rename(from.c_str(), to.c_str()) != 0) return rename_failure(errno, from, to);
    }
    for (const int slot : slots_) release_slot(slot);
    slots_.clear();
    return success();
}

void install_staged_output_cleanup() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_handler = remove_staged_files;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND;
        sigaction(SIGINT, &action, nullptr);
        sigaction(SIGTERM, &action, nullptr);
    });
}

}  // namespace meltova
