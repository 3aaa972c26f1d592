#pragma once

#include <source_location>
#include <stdexcept>
#include <string>
#include <string_view>

namespace meltova {

// How reports and faults are rendered, installed once per process by setup_logging.
struct ReportHookConfig {
    bool verbose = false;  // location and environment-hint sections
    bool plain = false;    // no styling at all
};

// Installs the hook. Returns false, changing nothing, when one is already installed.
bool install_report_hook(ReportHookConfig config);
// Replaces the installed hook configuration. For tests.
void reconfigure_report_hook(ReportHookConfig config);
const ReportHookConfig& report_hook_config();

// The issue tracker page for new issues, fixed at build time.
std::string_view bug_report_url();
// The note that marks a broken invariant in a report: "This is a bug in Meltova, please report it at <URL>".
std::string bug_report_note();

// Backtrace capture for new reports and faults; switched on by MELTOVA_BACKTRACE set to anything but "0".
bool backtraces_enabled();
void enable_backtraces();
std::string capture_backtrace();

// Thrown by `fault` after the fault report is written; caught at thread entry points and in main (status 101).
class Fault : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Reports a broken invariant that the program cannot recover from, on standard error, and unwinds the thread.
[[noreturn]] void fault(std::string_view message, std::source_location location = std::source_location::current());

// The rendered fault report, as `fault` writes it.
std::string render_fault(std::string_view message, const std::source_location& location, const std::string& backtrace);

// Turns an exception escaping a thread or driver into a fault report (for std::terminate and catch-all handlers).
void report_uncaught_exception(std::string_view where);

}  // namespace meltova
