#pragma once

#include <string_view>

namespace meltova {

// Writes the text to standard error with as few write calls as the system allows, so that lines of different
// threads do not interleave; retries after interruptions and gives up silently on other failures.
void write_stderr(std::string_view text);

}  // namespace meltova
