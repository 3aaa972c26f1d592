/*
 * Holds the process-wide log configuration and writes filtered, formatted event lines to stderr.
 * `install` or `reconfigure` stores the config and copies the filter's max level into an atomic
 * that the macros check first. `emit` then applies the full filter against the calling thread's
 * stack of active spans. A `Span` pushes onto that thread-local stack when its filter check passes
 * and pops on destruction, so events inside it show its name and fields.
 */
#include "utils/logging.hpp"

#include <algorithm>
#include <vector>

#include <time.h>

#include "utils/ansi.hpp"
#include "utils/log_config.hpp"
#include "utils/stderr_writer.hpp"
#include "utils/thread_name.hpp"

namespace meltova::log {
namespace detail {
std::atomic<std::uint8_t> max_level{0};
}  // namespace detail

namespace {

LogConfig config;
bool installed = false;
// Widest thread name seen so far. It only grows, so thread names stay right-aligned across lines.
std::atomic<std::size_t> thread_name_width{0};

struct ActiveSpan {
    Level level;
    std::string_view target;
    std::string_view name;
    std::string fields;  // "a=1 b=2", empty when the span has none
};

// Holds views of each span's target and name, so those strings must outlive the span.
std::vector<ActiveSpan>& span_stack() {
    thread_local std::vector<ActiveSpan> stack;
    return stack;
}

// Reused for each filter check, so the per-thread vector keeps its capacity.
std::vector<std::string_view>& span_names_scratch() {
    thread_local std::vector<std::string_view> names;
    return names;
}

// Outermost first. The filter only tests whether a span name is present.
std::span<const std::string_view> enclosing_span_names() {
    auto& names = span_names_scratch();
    names.clear();
    for (const ActiveSpan& span : span_stack()) names.push_back(span.name);
    return names;
}

std::string_view level_color(Level level) {
    switch (level) {
        case Level::Error:
            return ansi::red;
        case Level::Warn:
            return ansi::yellow;
        case Level::Info:
            return ansi::green;
        case Level::Debug:
            return ansi::blue;
        case Level::Trace:
            return ansi::magenta;
    }
    return {};
}

void append_fields(std::string& out, std::initializer_list<Field> fields) {
    bool first = true;
    for (const Field& field : fields) {
        if (!first) out += ' ';
        first = false;
        out.append(field.name).append("=").append(field.value);
    }
}

// Writes UTC as YYYY-MM-DDTHH:MM:SS.ffffffZ. A `tv_nsec` of 123456789 prints as 123456.
void append_timestamp(std::string& out) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm utc{};
    gmtime_r(&now.tv_sec, &utc);
    fmt::format_to(std::back_inserter(out), "{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", utc.tm_year + 1900,
                   utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, now.tv_nsec / 1000);
}

void apply(LogConfig next) {
    config = std::move(next);
    // Keeps the macros' cheap check in step with the filter, so disabled levels skip field
    // formatting.
    detail::max_level.store(config.filter.max_level(), std::memory_order_relaxed);
}

}  // namespace

std::string_view level_name(Level level) {
    switch (level) {
        case Level::Error:
            return "ERROR";
        case Level::Warn:
            return "WARN";
        case Level::Info:
            return "INFO";
        case Level::Debug:
            return "DEBUG";
        case Level::Trace:
            return "TRACE";
    }
    return "?";
}

bool install(LogConfig next) {
    if (installed) return false;
    installed = true;
    apply(std::move(next));
    return true;
}

// Sets `installed`, so a later `install` returns false.
void reconfigure(LogConfig next) {
    installed = true;
    apply(std::move(next));
}

void emit(Level level, std::string_view target, std::string_view message, std::initializer_list<Field> fields) {
    // The macro checked only the level. Here the target and the enclosing spans are tested too.
    if (!config.filter.enabled(level, target, enclosing_span_names())) return;

    thread_local std::string line;
    line.clear();
    const bool color = config.color;
    auto styled = [&](std::string_view style, std::string_view text) {
        if (color)
            line.append(style).append(text).append(ansi::reset);
        else
            line.append(text);
    };

    if (color) line.append(ansi::dim);
    append_timestamp(line);
    if (color) line.append(ansi::reset);
    line += ' ';
    const std::string_view name = level_name(level);
    // Right-aligns level names to five characters: "INFO" becomes " INFO", while "ERROR" stays as
    // it is.
    const std::string padded = std::string(5 - name.size(), ' ') + std::string(name);
    styled(level_color(level), padded);
    line += ' ';

    if (config.show_thread_names) {
        const std::string_view thread = current_thread_name();
        std::size_t width = thread_name_width.load(std::memory_order_relaxed);
        // Raises the shared width to this name's length unless another thread already raised it as
        // far. A failed exchange reloads `width` and tests again.
        while (thread.size() > width &&
               !thread_name_width.compare_exchange_weak(width, thread.size(), std::memory_order_relaxed)) {
        }
        // After a successful exchange `width` still holds the old, smaller value, so the max is
        // needed.
        width = std::max(width, thread.size());
        line.append(width - thread.size(), ' ').append(thread).append(" ");
    }

    bool any_span = false;
    // Prints outermost first, each span as "name{fields}:".
    for (const ActiveSpan& span : span_stack()) {
        any_span = true;
        styled(ansi::bold, span.name);
        if (!span.fields.empty()) {
            styled(ansi::bold, "{");
            line.append(span.fields);
            styled(ansi::bold, "}");
        }
        styled(ansi::dim, ":");
    }
    if (any_span) line += ' ';

    styled(ansi::dim, target);
    styled(ansi::dim, ":");
    line += ' ';
    line.append(message);
    for (const Field& field : fields) {
        line += ' ';
        line.append(field.name).append("=").append(field.value);
    }
    line += '\n';
    write_stderr(line);
}

Span::Span(Level level, std::string_view target, std::string_view name, std::initializer_list<Field> fields) {
    // The check sees the spans already open, so a span directive can enable spans nested inside
    // that span. A rejected span is not pushed and leaves `active_` false, so its destructor pops
    // nothing.
    if (!config.filter.enabled(level, target, enclosing_span_names())) return;
    ActiveSpan span{level, target, name, {}};
    append_fields(span.fields, fields);
    span_stack().push_back(std::move(span));
    active_ = true;
}

Span::~Span() {
    if (active_) span_stack().pop_back();
}

std::vector<std::string> current_span_trace() {
    std::vector<std::string> trace;
    const auto& stack = span_stack();
    for (auto span = stack.rbegin(); span != stack.rend(); ++span) {
        std::string entry = fmt::format("{}::{}", span->target, span->name);
        // The doubled braces are literal braces, so fields "a=1" give "target::name{a=1}".
        if (!span->fields.empty()) entry += fmt::format("{{{}}}", span->fields);
        trace.push_back(std::move(entry));
    }
    return trace;
}

}  // namespace meltova::log
