/*
 * Builds the log filter from the base directives plus the MELTOVA_LOG pieces, then installs the
 * log, backtrace capture when verbose, and the report hook. Each install failure is written to
 * standard error rather than returned, so setup_logging always finishes.
 */
#include "utils/setup_logging.hpp"

#include <cstdlib>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "utils/log_config.hpp"
#include "utils/report.hpp"
#include "utils/report_hook.hpp"
#include "utils/stderr_writer.hpp"
#include "utils/utf8.hpp"

namespace meltova {

log::Filter build_log_filter(bool verbose, const char* env_value) {
    log::Filter filter = log::Filter::from_base(verbose ? "info,meltova=debug" : "warn,meltova=info");
    // An unset variable, or one that is not valid UTF-8, leaves only the base directives, with no
    // warning.
    if (env_value == nullptr || !is_valid_utf8(env_value)) return filter;
    const std::string_view value(env_value);
    std::size_t start = 0;
    while (start <= value.size()) {
        // A piece with no comma after it ends at the string's end; start then passes the size and
        // the loop stops. For "a,,b" the pieces are "a", "" and "b".
        const std::size_t comma = std::min(value.find(',', start), value.size());
        const std::string_view piece = value.substr(start, comma - start);
        start = comma + 1;
        if (piece.empty()) continue;
        auto directive = log::parse_directive(piece);
        if (!directive.ok()) {
            write_stderr(fmt::format("Warning: Invalid log directive `{}`: {}\n", piece, directive.error().one_line()));
            continue;
        }
        filter.add(std::move(directive).value());
    }
    return filter;
}

void setup_logging(bool verbose) {
    const char* no_color = std::getenv("NO_COLOR");
    log::LogConfig config;
    config.filter = build_log_filter(verbose, std::getenv("MELTOVA_LOG"));
    config.show_thread_names = verbose;
    // Colour is off only when NO_COLOR is set to something non-empty.
    config.color = no_color == nullptr || *no_color == '\0';
    if (!log::install(std::move(config))) {
        write_stderr("Failed to register logging: a process-wide log is already installed\n");
    }

    if (verbose) enable_backtraces();

    ReportHookConfig hook;
    hook.verbose = verbose;
    hook.plain = no_color != nullptr;
    if (!install_report_hook(std::move(hook))) {
        Report failure("a report hook is already installed");
        failure.note("Seeing this error message is somewhat ironic, we know");
        write_stderr(fmt::format("Failed to register panic handler: {}\n", failure.one_line()));
    }
}

}  // namespace meltova
