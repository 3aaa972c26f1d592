/*
 * A report keeps its messages innermost first, its sections in the order they were added, and a
 * shared block captured once at construction with the span trace and an optional backtrace. The
 * builder methods push onto these vectors and return the report for chaining. The accessors and
 * text forms walk the messages in reverse, so the outermost context comes first. render reads the
 * installed hook configuration each time it is called, so styling and verbosity follow the hook at
 * render time rather than at construction.
 */
#include "utils/report.hpp"

#include <cstring>

#include <fmt/format.h>

#include "utils/ansi.hpp"
#include "utils/log_config.hpp"
#include "utils/report_hook.hpp"

namespace meltova {

// Held through a shared_ptr to const, so copies of a report share one capture instead of
// duplicating the backtrace text.
struct Report::Captured {
    std::vector<std::string> span_trace;
    std::string backtrace;
};

namespace {

// Returned by reference when captured_ is null, as in a moved-from report, so the accessors never
// hand out a dangling reference.
const std::string empty_string;
const std::vector<std::string> empty_trace;

const char* section_label(Report::SectionKind kind) {
    switch (kind) {
        case Report::SectionKind::Note:
            return "Note";
        case Report::SectionKind::Suggestion:
            return "Suggestion";
        case Report::SectionKind::Warning:
            return "Warning";
    }
    // Reached only for a value outside the enumerators.
    return "";
}

std::string_view section_style(Report::SectionKind kind) {
    switch (kind) {
        case Report::SectionKind::Note:
            return ansi::cyan;
        case Report::SectionKind::Suggestion:
            return ansi::green;
        case Report::SectionKind::Warning:
            return ansi::yellow;
    }
    return {};
}

std::string rule(std::string_view title) {
    constexpr std::size_t width = 80;
    // Centres the title in an 80-column rule; e.g. the 9-character SPANTRACE gives (80 - 9 - 2) /
    // 2 = 34 bars on each side.
    const std::size_t side = (width - title.size() - 2) / 2;
    std::string line = "  ";
    for (std::size_t i = 0; i < side; ++i) line += "━";
    line += fmt::format(" {} ", title);
    for (std::size_t i = 0; i < side; ++i) line += "━";
    return line;
}

}  // namespace

// The span trace is always taken, and the backtrace only when enabled, at the moment the failure
// is created, so context added later does not change them.
Report::Report(std::string message, std::source_location location) : location_(location) {
    messages_.push_back(std::move(message));
    auto captured = std::make_shared<Captured>();
    captured->span_trace = log::current_span_trace();
    if (backtraces_enabled()) captured->backtrace = capture_backtrace();
    captured_ = std::move(captured);
}

Report Report::from_errno(int error_number, std::source_location location) {
    char buffer[256];
    // Uses the returned pointer rather than the buffer, since this form of strerror_r may return a
    // string of its own.
    const char* text = strerror_r(error_number, buffer, sizeof(buffer));
    return Report(fmt::format("{} (os error {})", text, error_number), location);
}

Report& Report::context(std::string message) & {
    messages_.push_back(std::move(message));
    return *this;
}

Report& Report::note(std::string text) & {
    sections_.push_back({SectionKind::Note, std::move(text)});
    return *this;
}

Report& Report::suggestion(std::string text) & {
    sections_.push_back({SectionKind::Suggestion, std::move(text)});
    return *this;
}

Report& Report::warning(std::string text) & {
    sections_.push_back({SectionKind::Warning, std::move(text)});
    return *this;
}

// messages_ is stored innermost first, so the reverse range gives outermost first.
std::vector<std::string> Report::chain() const { return {messages_.rbegin(), messages_.rend()}; }

const std::vector<std::string>& Report::span_trace() const { return captured_ ? captured_->span_trace : empty_trace; }

const std::string& Report::backtrace() const { return captured_ ? captured_->backtrace : empty_string; }

std::string Report::one_line() const {
    std::string line;
    for (auto message = messages_.rbegin(); message != messages_.rend(); ++message) {
        // The separator goes only between messages; e.g. the context "Failed to open x" over the
        // root "No such file" gives "Failed to open x: No such file".
        if (!line.empty()) line += ": ";
        line += *message;
    }
    return line;
}

std::string Report::render() const {
    const ReportHookConfig& hook = report_hook_config();
    const bool styled = !hook.plain;
    auto style = [&](std::string_view code, std::string_view text) {
        return styled ? fmt::format("{}{}{}", code, text, ansi::reset) : std::string(text);
    };

    std::string out;
    std::size_t index = 0;
    // Index 0 is the outermost message, right-aligned in four columns.
    for (auto message = messages_.rbegin(); message != messages_.rend(); ++message, ++index) {
        out += fmt::format("\n{:>4}: {}", index, style(ansi::bright_red, *message));
    }
    if (hook.verbose) {
        out += fmt::format("\n\nLocation:\n   {}:{}", style(ansi::magenta, location_.file_name()),
                           style(ansi::magenta, std::to_string(location_.line())));
    }
    // The span and backtrace sections appear only when something was captured, so a report without
    // a capture shows neither heading.
    if (!span_trace().empty()) {
        out += "\n\n" + rule("SPANTRACE");
        std::size_t span_index = 0;
        for (const std::string& span : span_trace()) out += fmt::format("\n{:>4}: {}", span_index++, span);
    }
    // capture_backtrace ends every frame with a newline; those trailing newlines are stripped so
    // the sections that follow keep even spacing.
    if (!backtrace().empty()) {
        out += "\n\n" + rule("BACKTRACE") + "\n" + backtrace();
        while (!out.empty() && out.back() == '\n') out.pop_back();
    }
    // One blank line separates the sections from what precedes them.
    if (!sections_.empty()) out += "\n";
    for (const Section& section : sections_) {
        out += fmt::format("\n{}: {}", style(section_style(section.kind), section_label(section.kind)), section.text);
    }
    if (hook.verbose) {
        out +=
            "\n\nBacktraces are captured with --verbose or MELTOVA_BACKTRACE=1; a Debug build names every frame "
            "with its source line.\nSet MELTOVA_LOG=meltova=debug to see the events that led here.";
    }
    return out;
}

}  // namespace meltova
