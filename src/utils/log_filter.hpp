#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "utils/logging.hpp"
#include "utils/result.hpp"

namespace meltova::log {

// One filter directive: `[target][[span]][=level]`, e.g. "warn", "meltova=debug", "meltova::call[writer]=trace".
// A bare target enables every level for it; "off" disables. Levels are case-insensitive names or numbers 0-5.
struct Directive {
    std::optional<std::string> target;
    std::optional<std::string> span;
    std::uint8_t level = 0;  // 0 is off, else a Level value

    bool same_selector(const Directive& other) const { return target == other.target && span == other.span; }
    friend bool operator==(const Directive&, const Directive&) = default;
};

Result<Directive> parse_directive(std::string_view text);

// An ordered list of directives; the most specific matching directive decides (a span before none, then the
// longest target). Targets match by module prefix: "meltova" matches "meltova" and "meltova::call".
class Filter {
  public:
    // Parses comma-separated directives that are known to be valid (the built-in base filters).
    static Filter from_base(std::string_view directives);

    // Adds a directive; one with the same target and span replaces the old one.
    void add(Directive directive);

    // Whether an event or span of this level and target passes, given the names of the enclosing spans.
    bool enabled(Level level, std::string_view target, std::span<const std::string_view> enclosing_spans) const;

    // The most verbose level any directive lets through (0 when none does).
    std::uint8_t max_level() const;

    const std::vector<Directive>& directives() const { return directives_; }

  private:
    std::vector<Directive> directives_;  // most specific first
};

}  // namespace meltova::log
