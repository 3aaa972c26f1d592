#pragma once

#include <memory>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

namespace meltova {

// The report of a failure: a chain of messages (outermost context first, down to the underlying failure), notes,
// suggestions and warnings, and what was captured where it was created (source location, the spans active on the
// creating thread, and a backtrace when backtraces are switched on).
//
// Context messages are sentences beginning "Failed to" or "Could not" that name the file, region or record.
// Callers that act on the kind of a failure compare `kind()`, never the text.
//
// Thread safety: a value type; a report may be moved to another thread.
class Report {
  public:
    enum class SectionKind : unsigned char { Note, Suggestion, Warning };
    struct Section {
        SectionKind kind;
        std::string text;
    };

    // The failures that callers tell apart; adding context keeps the kind.
    enum class Kind : unsigned char {
        Other,
        PositionFailed,  // one position could not be processed; the rest of its segment can go on
        CommandLine,     // a command-line value an input refused; the innermost message is the parser's error text
    };

    explicit Report(std::string message, std::source_location location = std::source_location::current());

    // A report for an OS error number, e.g. "No such file or directory (os error 2)".
    static Report from_errno(int error_number, std::source_location location = std::source_location::current());

    // Wraps the report in a context message, which becomes the new outermost message.
    Report& context(std::string message) &;
    Report&& context(std::string message) && { return std::move(context(std::move(message))); }
    Report& with_kind(Kind kind) & {
        kind_ = kind;
        return *this;
    }
    Report&& with_kind(Kind kind) && { return std::move(with_kind(kind)); }
    Report& note(std::string text) &;
    Report&& note(std::string text) && { return std::move(note(std::move(text))); }
    Report& suggestion(std::string text) &;
    Report&& suggestion(std::string text) && { return std::move(suggestion(std::move(text))); }
    Report& warning(std::string text) &;
    Report&& warning(std::string text) && { return std::move(warning(std::move(text))); }

    Kind kind() const noexcept { return kind_; }
    // Messages, outermost first.
    std::vector<std::string> chain() const;
    const std::string& message() const { return messages_.back(); }
    const std::string& root_cause() const { return messages_.front(); }
    const std::vector<Section>& sections() const { return sections_; }
    const std::source_location& location() const { return location_; }
    // Span trace entries, innermost first, each "target::name{fields}".
    const std::vector<std::string>& span_trace() const;
    // The captured backtrace, empty when backtraces were off.
    const std::string& backtrace() const;

    // The outermost message followed by each cause after ": ".
    std::string one_line() const;
    // The full multi-line form, in the theme and with the sections chosen by the installed report hook.
    std::string render() const;

  private:
    struct Captured;

    std::vector<std::string> messages_;  // innermost first, so adding context is a push_back
    std::vector<Section> sections_;
    std::source_location location_;
    Kind kind_ = Kind::Other;
    std::shared_ptr<const Captured> captured_;
};

}  // namespace meltova
