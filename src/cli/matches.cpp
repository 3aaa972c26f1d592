/*
 * Holds one command's parse result as a flat list of entries searched linearly by id, plus an
 * owned result for the chosen subcommand. Every getter goes through `find`, and the scalar getters
 * read the last stored value. `insert` overwrites an entry with the same id in place, so ids stay
 * unique and first-insertion order is kept.
 */
#include "cli/matches.hpp"

namespace meltova::cli {

Matches::Matches() = default;
Matches::~Matches() = default;
Matches::Matches(Matches&&) noexcept = default;
Matches& Matches::operator=(Matches&&) noexcept = default;

const Matches::Entry* Matches::find(std::string_view id) const {
    for (const Entry& entry : entries_) {
        if (entry.id == id) return &entry;
    }
    return nullptr;
}

Report Matches::missing(std::string_view id) {
    return Report("the following required argument was not provided: " + std::string(id));
}

bool Matches::contains(std::string_view id) const { return find(id) != nullptr; }

std::optional<ValueSource> Matches::source(std::string_view id) const {
    const Entry* entry = find(id);
    if (entry == nullptr) return std::nullopt;
    return entry->source;
}

std::optional<std::string_view> Matches::value(std::string_view id) const {
    const Entry* entry = find(id);
    // An entry with no values counts as absent here, the same as no entry at all.
    if (entry == nullptr || entry->values.empty()) return std::nullopt;
    return std::string_view(entry->values.back());
}

std::span<const std::string> Matches::values(std::string_view id) const {
    const Entry* entry = find(id);
    if (entry == nullptr) return {};
    return entry->values;
}

// Only the exact last value "true" gives true; "false", any other text, no values, or absence all
// give false.
bool Matches::flag(std::string_view id) const { return value(id) == std::optional<std::string_view>("true"); }

void Matches::insert(std::string id, std::vector<std::string> values, ValueSource source) {
    for (Entry& entry : entries_) {
        if (entry.id == id) {
            entry.values = std::move(values);
            entry.source = source;
            return;
        }
    }
    entries_.push_back({std::move(id), std::move(values), source});
}

void Matches::set_subcommand(std::string name, Matches matches) {
    // Any previously set subcommand result is replaced.
    subcommand_ = std::make_unique<SubcommandMatches>(SubcommandMatches{std::move(name), std::move(matches)});
}

}  // namespace meltova::cli
