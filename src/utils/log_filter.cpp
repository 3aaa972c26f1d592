/*
 * Parses log filter directives and decides which events pass. `parse_directive` splits text into
 * target, span and level. `Filter` keeps its directives sorted most specific first, so `enabled`
 * can stop at the first directive whose target and span both match. `max_level` gives the most
 * verbose level for the cheap pre-check.
 */
#include "utils/log_filter.hpp"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

namespace meltova::log {
namespace {

// Each name's index is its level, with 0 meaning off. A single digit is also accepted, so "DEBUG",
// "debug" and "4" all give 4. "6" and "10" give nothing.
std::optional<std::uint8_t> parse_level(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    static constexpr std::string_view names[] = {"off", "error", "warn", "info", "debug", "trace"};
    for (std::uint8_t i = 0; i < 6; ++i) {
        if (lower == names[i] || lower == std::string(1, static_cast<char>('0' + i))) return i;
    }
    return std::nullopt;
}

bool valid_target(std::string_view target) {
    return std::all_of(target.begin(), target.end(),
                       [](unsigned char c) { return std::isalnum(c) || c == '_' || c == ':' || c == '-' || c == '.'; });
}

// Matches whole module segments only: "meltova" matches "meltova" and "meltova::call", but not
// "meltovax".
bool target_matches(std::string_view prefix, std::string_view target) {
    if (!target.starts_with(prefix)) return false;
    return target.size() == prefix.size() || target.substr(prefix.size()).starts_with("::");
}

// Orders directives from most to least specific.
bool more_specific(const Directive& a, const Directive& b) {
    // A directive with a span always sorts first. Otherwise the longer target wins, and a missing
    // target counts as length 0. Equal directives return false, so ties keep their insertion
    // order.
    if (a.span.has_value() != b.span.has_value()) return a.span.has_value();
    const std::size_t a_len = a.target ? a.target->size() : 0;
    const std::size_t b_len = b.target ? b.target->size() : 0;
    return a_len > b_len;
}

}  // namespace

Result<Directive> parse_directive(std::string_view text) {
    Directive directive;
    std::string_view selector = text;
    const std::size_t equals = text.rfind('=');
    const std::size_t bracket = text.find('[');
    // An '=' inside the brackets is not a level separator. In "meltova::call[writer]=trace" the
    // last '=' follows ']' and gives level 5, while in "x[w{a=1}]" it does not, so there is no
    // level.
    if (equals != std::string_view::npos && (bracket == std::string_view::npos || equals > text.rfind(']'))) {
        selector = text.substr(0, equals);
        const std::string_view level_text = text.substr(equals + 1);
        const auto level = parse_level(level_text);
        if (!level) {
            return Report(
                fmt::format("invalid level `{}`, expected one of off, error, warn, info, debug, trace or "
                            "a number 0-5",
                            level_text));
        }
        directive.level = *level;
    } else {
        // Without '=', a target or span enables every level.
        directive.level = static_cast<std::uint8_t>(Level::Trace);
    }

    if (const std::size_t open = selector.find('['); open != std::string_view::npos) {
        if (!selector.ends_with("]")) return Report(fmt::format("unclosed span filter in `{}`", selector));
        // Takes the text between the brackets, dropping both of them, then cuts off any "{fields}"
        // after the span name. "[]" leaves the span unset.
        std::string_view span = selector.substr(open + 1, selector.size() - open - 2);
        if (const std::size_t brace = span.find('{'); brace != std::string_view::npos) span = span.substr(0, brace);
        if (!span.empty()) directive.span = std::string(span);
        selector = selector.substr(0, open);
    }

    // A lone word is either a level or a target. "warn" gives level 2 for every target. "meltova"
    // is not a level name, so it becomes a target at Trace.
    if (equals == std::string_view::npos && !directive.span) {
        // A lone word is a level when it names one, else a target.
        if (const auto level = parse_level(selector)) {
            directive.level = *level;
            return directive;
        }
    }
    // An empty selector, as in "=info", leaves the target unset, so the directive applies to every
    // target.
    if (!selector.empty()) {
        if (!valid_target(selector)) return Report(fmt::format("invalid target `{}`", selector));
        directive.target = std::string(selector);
    }
    return directive;
}

// Splits on commas, skipping empty pieces from ",,". A piece that fails to parse is dropped
// without a message. For "warn,meltova=debug" the loop ends after the last piece, when `start`
// passes the end.
Filter Filter::from_base(std::string_view directives) {
    Filter filter;
    std::size_t start = 0;
    while (start <= directives.size()) {
        const std::size_t comma = std::min(directives.find(',', start), directives.size());
        const std::string_view piece = directives.substr(start, comma - start);
        if (!piece.empty()) {
            auto directive = parse_directive(piece);
            if (directive.ok()) filter.add(std::move(directive).value());
        }
        start = comma + 1;
    }
    return filter;
}

// A directive with the same selector has the same specificity, so replacing it in place keeps the
// list sorted. A new directive goes after every existing one that is at least as specific.
void Filter::add(Directive directive) {
    auto same = std::find_if(directives_.begin(), directives_.end(),
                             [&](const Directive& existing) { return existing.same_selector(directive); });
    if (same != directives_.end()) {
        *same = std::move(directive);
        return;
    }
    auto position = std::find_if(directives_.begin(), directives_.end(),
                                 [&](const Directive& existing) { return more_specific(directive, existing); });
    directives_.insert(position, std::move(directive));
}

// The first match in most-specific-first order decides. No match, or a matching level of 0 (off),
// rejects the event.
bool Filter::enabled(Level level, std::string_view target, std::span<const std::string_view> enclosing_spans) const {
    for (const Directive& directive : directives_) {
        if (directive.target && !target_matches(*directive.target, target)) continue;
        if (directive.span &&
            std::find(enclosing_spans.begin(), enclosing_spans.end(), *directive.span) == enclosing_spans.end()) {
            continue;
        }
        return static_cast<std::uint8_t>(level) <= directive.level;
    }
    return false;
}

// Gives 0 for an empty filter, which rejects everything at the macro's pre-check.
std::uint8_t Filter::max_level() const {
    std::uint8_t most = 0;
    for (const Directive& directive : directives_) most = std::max(most, directive.level);
    return most;
}

}  // namespace meltova::log
