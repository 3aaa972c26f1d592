/*
 * Holds the process-wide rendering configuration for reports and faults, the lazily read backtrace
 * switch, and the fault path. install_report_hook stores the configuration and routes
 * std::terminate to a fault report with exit status 101. fault captures an optional backtrace,
 * writes the rendered report to standard error and throws Fault. report_uncaught_exception
 * recognises a Fault and stays silent, so each fault is printed once. The configuration is a plain
 * global, while the backtrace switch is an atomic read from the environment on first use.
 */
#include "utils/report_hook.hpp"

#include <atomic>
#include <cstdlib>
#include <exception>
#include <string_view>

#include <boost/stacktrace.hpp>
#include <fmt/format.h>

#include "utils/ansi.hpp"
#include "utils/stderr_writer.hpp"

#ifndef MELTOVA_BUG_REPORT_URL
#error "MELTOVA_BUG_REPORT_URL must be defined by the build"
#endif

namespace meltova {
namespace {

ReportHookConfig hook_config;
// Also set by reconfigure_report_hook, so after a reconfiguration any later install_report_hook
// call refuses.
bool hook_installed = false;

// -1 not yet read from the environment, 0 off, 1 on.
std::atomic<int> backtrace_state{-1};

// Collapses template argument lists of long symbols: std::visit frames otherwise run to thousands of characters.
std::string shorten_symbol(const std::string& symbol) {
    constexpr std::size_t kLongSymbol = 160;
    if (symbol.size() <= kLongSymbol) return symbol;
    std::string out;
    int depth = 0;
    for (const char c : symbol) {
        // Only the outermost bracket of each argument list emits a marker, and the depth count
        // drops everything nested; e.g. f<a<b>,c>() becomes f<…>().
        if (c == '<') {
            if (depth++ == 0) out += "<…>";
        } else if (c == '>' && depth > 0) {
            --depth;
        } else if (depth == 0) {
            out += c;
        }
    }
    return out;
}

[[noreturn]] void on_terminate() {
    report_uncaught_exception("the program");
    // _Exit ends the process at once, without atexit handlers or static destructors, once the
    // report is written.
    std::_Exit(101);
}

}  // namespace

bool install_report_hook(ReportHookConfig config) {
    if (hook_installed) return false;
    reconfigure_report_hook(std::move(config));
    std::set_terminate(on_terminate);
    return true;
}

void reconfigure_report_hook(ReportHookConfig config) {
    hook_installed = true;
    hook_config = std::move(config);
}

const ReportHookConfig& report_hook_config() { return hook_config; }

std::string_view bug_report_url() { return MELTOVA_BUG_REPORT_URL; }

std::string bug_report_note() {
    return fmt::format("This is a bug in Meltova, please report it at <{}>", bug_report_url());
}

bool backtraces_enabled() {
    int state = backtrace_state.load(std::memory_order_relaxed);
    if (state < 0) {
        const char* value = std::getenv("MELTOVA_BACKTRACE");
        // Unset, empty or "0" means off; any other value, e.g. "full", means on.
        state = value != nullptr && std::string_view(value) != "0" && *value != '\0' ? 1 : 0;
        backtrace_state.store(state, std::memory_order_relaxed);
    }
    return state == 1;
}

void enable_backtraces() {
    // Setting the variable as well means processes started afterwards inherit it.
    setenv("MELTOVA_BACKTRACE", "1", 1);
    backtrace_state.store(1, std::memory_order_relaxed);
}

std::string capture_backtrace() {
    // Skips this function and the report or fault constructor that called it.
    const boost::stacktrace::stacktrace frames(2, 128);
    std::string out;
    std::size_t index = 0;
    for (const boost::stacktrace::frame& frame : frames) {
        std::string name = shorten_symbol(frame.name());
        // A frame without a resolved name is shown by its address.
        out += fmt::format("{:>4}: {}", index++, name.empty() ? fmt::format("{}", frame.address()) : name);
        if (const std::string file = frame.source_file(); !file.empty()) {
            out += fmt::format("\n          at {}:{}", file, frame.source_line());
        }
        out += '\n';
    }
    return out;
}

// Builds the text without side effects, so that fault and report_uncaught_exception print the same
// layout.
std::string render_fault(std::string_view message, const std::source_location& location, const std::string& backtrace) {
    const bool styled = !hook_config.plain;
    auto style = [&](std::string_view code, std::string_view text) {
        return styled ? fmt::format("{}{}{}", code, text, ansi::reset) : std::string(text);
    };
    std::string out = style(ansi::red, "Meltova crashed because of an internal fault.") + "\n";
    out += fmt::format("Message:  {}\n", style(ansi::cyan, message));
    out += fmt::format("Location: {}:{}\n", style(ansi::magenta, location.file_name()),
                       style(ansi::magenta, std::to_string(location.line())));
    out += "\n" + bug_report_note() + "\n";
    // The backtrace already ends each frame with a newline, so nothing follows it.
    if (!backtrace.empty()) out += "\nBacktrace:\n" + backtrace;
    return out;
}

void fault(std::string_view message, std::source_location location) {
    // The backtrace is taken here, before throwing, so it shows the faulting call rather than the
    // place that catches it.
    const std::string backtrace = backtraces_enabled() ? capture_backtrace() : std::string();
    write_stderr(render_fault(message, location, backtrace));
    // Throwing unwinds to the thread's entry point; the report is already on standard error, so
    // whoever catches it need not print it again.
    throw Fault(std::string(message));
}

void report_uncaught_exception(std::string_view where) {
    std::string message = fmt::format("an exception escaped {}", where);
    if (const std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const Fault&) {
            return;  // already reported where it happened
        } catch (const std::exception& error) {
            message = fmt::format("{}: {}", message, error.what());
        } catch (...) {
        }
    }
    const std::string backtrace = backtraces_enabled() ? capture_backtrace() : std::string();
    // The location is this function's own, since the throw site of the escaped exception is not
    // known here.
    write_stderr(render_fault(message, std::source_location::current(), backtrace));
}

}  // namespace meltova
