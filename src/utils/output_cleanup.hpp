#pragma once

#include <string>

#include "utils/result.hpp"

namespace meltova {

// The temporary files of live outputs, removed when a signal ends the process, and the program's one handler of the
// signals whose default action ends a process.
//
// Thread safety: every function is safe from any thread; the registry is read by the signal handler without locking.

// Registers the temporary file `path` for removal on a terminating signal and gives its slot. Fails when the path
// is too long for a slot or every slot is taken.
Result<int> register_temporary(const std::string& path);

// Forgets the temporary file of `slot` (it was removed or renamed into place).
void unregister_temporary(int slot) noexcept;

// Holds terminating signals back while it lives; the first that arrived meanwhile takes effect when the last hold
// ends. Holds nest and may overlap across threads.
class SignalHold {
  public:
    SignalHold() noexcept;
    ~SignalHold();
    SignalHold(const SignalHold&) = delete;
    SignalHold& operator=(const SignalHold&) = delete;
};

// Installs the one handler of every signal whose default action ends the process, except the faults of the running
// code (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT), which keep their crash and the sanitizers'
// reports. A signal ignored when this is first called stays ignored (SIGUSR1 aside). The handler:
// - SIGUSR1: calls the function of `route_progress_requests`, or nothing before that; it never ends the process.
// - SIGXFSZ sent by the kernel for a write past the file-size limit (`ulimit -f`): nothing, so that the write fails
//   with EFBIG and its writer reports it. The kernel sends it in the name of the writing process itself, which the
//   program never does; sent by another process, it is handled as the others.
// - any other: removes the registered temporary files and lets the signal end the process by its default action,
//   once no hold is under way.
// Idempotent; the program calls it before anything else, so that no signal finds a temporary unregistered.
void install_staged_output_cleanup();

// Makes SIGUSR1 call `request` from now on, on whichever thread it arrives: a function safe to run in a signal
// handler.
void route_progress_requests(void (*request)(int)) noexcept;

}  // namespace meltova
