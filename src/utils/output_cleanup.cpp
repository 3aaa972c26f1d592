#include "utils/output_cleanup.hpp"

#include <array>
#include <atomic>
#include <csignal>
#include <cstring>
#include <mutex>

#include <fmt/format.h>
#include <pthread.h>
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

// The commits under way and a terminating signal held back meanwhile, in one word so that handlers and commits agree
// without a lock: the number of commits in the low 16 bits, the held signal in the 8 above them, and a flag once a
// signal is ending the process.
std::atomic<unsigned> commit_state{0};
static_assert(std::atomic<unsigned>::is_always_lock_free, "the signal handler needs a lock-free word");
constexpr unsigned kCommitMask = 0xffffU;
constexpr unsigned kHeldShift = 16;
constexpr unsigned kHeldMask = 0xffU << kHeldShift;
constexpr unsigned kEnding = 1U << 24;

// Removes the temporary files of the live outputs, then ends the process by the signal's default action.
void end_by(int signal_number) noexcept {
    for (Slot& slot : registry) {
        if (slot.state.load(std::memory_order_acquire) == kLive) ::unlink(slot.path.data());
    }
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    ::sigaction(signal_number, &default_action, nullptr);
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, signal_number);
    ::pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
    ::raise(signal_number);
}

// Ends the process by `signal_number` once no commit is under way; during a commit, holds it back for the commit's
// end.
void end_by_or_hold(int signal_number) noexcept {
    unsigned state = commit_state.load(std::memory_order_acquire);
    // Once a signal is held or ending the process, later ones change nothing.
    while ((state & (kEnding | kHeldMask)) == 0) {
        if ((state & kCommitMask) == 0) {
            if (commit_state.compare_exchange_weak(state, kEnding, std::memory_order_acq_rel)) end_by(signal_number);
        } else {
            const unsigned held = state | (static_cast<unsigned>(signal_number) << kHeldShift);
            if (commit_state.compare_exchange_weak(state, held, std::memory_order_acq_rel)) return;
        }
    }
}

// What SIGUSR1 calls: nothing until a command takes progress requests.
std::atomic<void (*)(int)> progress_request{nullptr};
static_assert(std::atomic<void (*)(int)>::is_always_lock_free, "the signal handler needs a lock-free pointer");

extern "C" void on_signal(int signal_number, siginfo_t* info, void*) {
    if (signal_number == SIGUSR1) {
        if (void (*const request)(int) = progress_request.load(std::memory_order_acquire)) request(signal_number);
        return;
    }
    // The kernel's signal for a write past the file-size limit comes from the process itself; the write then fails
    // with EFBIG.
    if (signal_number == SIGXFSZ && info->si_code == SI_USER && info->si_pid == ::getpid()) return;
    end_by_or_hold(signal_number);
}

// The signals whose default action is not to end the process, those that cannot be caught, and the faults of the
// running code, whose handling stays with the default action (a core dump) and the sanitizers.
bool keeps_its_action(int signal_number) {
    switch (signal_number) {
        case SIGCHLD:
        case SIGURG:
        case SIGWINCH:
        case SIGCONT:
        case SIGSTOP:
        case SIGTSTP:
        case SIGTTIN:
        case SIGTTOU:
        case SIGKILL:
        case SIGSEGV:
        case SIGBUS:
        case SIGFPE:
        case SIGILL:
        case SIGTRAP:
        case SIGSYS:
        case SIGABRT:
            return true;
        default:
            return false;
    }
}

}  // namespace

Result<int> register_temporary(const std::string& path) { return claim_slot(path); }

void unregister_temporary(int slot) noexcept { release_slot(slot); }

SignalHold::SignalHold() noexcept {
    unsigned state = commit_state.load(std::memory_order_acquire);
    for (;;) {
        // A signal is already ending the process: its handler removes the temporaries and ends it.
        if ((state & kEnding) != 0) {
            for (;;) ::pause();
        }
        if (commit_state.compare_exchange_weak(state, state + 1, std::memory_order_acq_rel)) return;
    }
}

SignalHold::~SignalHold() {
    unsigned state = commit_state.load(std::memory_order_acquire);
    for (;;) {
        const unsigned left = state - 1;
        const unsigned held = (left & kHeldMask) >> kHeldShift;
        if ((left & kCommitMask) != 0 || held == 0) {
            if (commit_state.compare_exchange_weak(state, left, std::memory_order_acq_rel)) return;
        } else if (commit_state.compare_exchange_weak(state, kEnding, std::memory_order_acq_rel)) {
            end_by(static_cast<int>(held));
            return;
        }
    }
}

void install_staged_output_cleanup() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_sigaction = on_signal;
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&action.sa_mask);
        // The standard signals and the real-time ones, whose default action ends the process too.
        for (int signal_number = 1; signal_number <= SIGRTMAX; ++signal_number) {
            if (keeps_its_action(signal_number)) continue;
            // The C library keeps a few real-time signals for itself and refuses them.
            struct sigaction inherited {};
            if (::sigaction(signal_number, nullptr, &inherited) != 0) continue;
            // A signal the process was started with ignored (nohup, a background job) stays ignored; SIGUSR1 ends
            // no run, and takes progress requests whatever the start.
            if (inherited.sa_handler == SIG_IGN && signal_number != SIGUSR1) continue;
            ::sigaction(signal_number, &action, nullptr);
        }
    });
}

void route_progress_requests(void (*request)(int)) noexcept {
    progress_request.store(request, std::memory_order_release);
}

}  // namespace meltova
