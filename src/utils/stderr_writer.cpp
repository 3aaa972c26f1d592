/*
 * Writes all of the text to standard error, calling write again for whatever the previous call
 * left unsent.
 */
#include "utils/stderr_writer.hpp"

#include <cerrno>

#include <unistd.h>

namespace meltova {

void write_stderr(std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // A partial write drops only the bytes already sent, and the loop sends the rest.
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

}  // namespace meltova
