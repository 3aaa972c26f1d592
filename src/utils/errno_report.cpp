/*
 * Builds a report from the errno that a C call left behind, or from the fallback text when errno
 * is zero.
 */
#include "utils/errno_report.hpp"

#include <cerrno>
#include <utility>

namespace meltova {

Report errno_report(std::string fallback, std::source_location location) {
    if (errno != 0) return Report::from_errno(errno, location);
    return Report(std::move(fallback), location);
}

}  // namespace meltova
