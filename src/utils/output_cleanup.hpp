#pragma once

#include <string>

#include "utils/result.hpp"

namespace meltova {

// The temporary files of live outputs, removed when a terminating signal ends the process.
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

// Installs the handlers of SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGPIPE that remove the registered temporary files
// and then let the signal end the process as it would have, once no hold is under way; a signal ignored when this is
// first called stays ignored. Idempotent.
void install_staged_output_cleanup();

}  // namespace meltova
