#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/value_parser.hpp"
#include "utils/result.hpp"

namespace meltova::cli {

// Where the value of an argument came from.
enum class ValueSource : unsigned char { CommandLine, Env, Default };

struct SubcommandMatches;

// The parse result of one command: the values of its arguments (by id) and the chosen subcommand with its own
// result. A flag given on the command line has the value "true". An argument that is absent from the command line,
// has no environment value and no default, has no entry. Global arguments appear in the result of every command on
// the chosen path.
//
// Option groups rebuild their records with the typed getters:
//
//   MELTOVA_TRY_ASSIGN(params.threads, matches.get<std::size_t>("threads"));
//   MELTOVA_TRY_ASSIGN(params.region, matches.get_optional<std::string>("region"));
//
// Thread safety: a value type.
class Matches {
  public:
    Matches();
    ~Matches();
    Matches(Matches&&) noexcept;
    Matches& operator=(Matches&&) noexcept;

    bool contains(std::string_view id) const;
    std::optional<ValueSource> source(std::string_view id) const;
    // The last value, or nothing.
    std::optional<std::string_view> value(std::string_view id) const;
    // All values in typing order (empty when absent).
    std::span<const std::string> values(std::string_view id) const;
    // A flag's value; false when absent.
    bool flag(std::string_view id) const;

    // The last value read as a T. Errors: "the following required argument was not provided: ID" when absent,
    // "invalid value 'V' for 'ID': REASON" when it does not read as a T.
    template <class T>
    Result<T> get(std::string_view id) const;
    // As `get`, but an absent argument gives nothing.
    template <class T>
    Result<std::optional<T>> get_optional(std::string_view id) const;
    // Every value read as a T; empty when absent.
    template <class T>
    Result<std::vector<T>> get_all(std::string_view id) const;

    const SubcommandMatches* subcommand() const { return subcommand_.get(); }

    // Building, used by the parser. `insert` replaces an existing entry of the same id.
    void insert(std::string id, std::vector<std::string> values, ValueSource source);
    void set_subcommand(std::string name, Matches matches);

  private:
    struct Entry {
        std::string id;
        std::vector<std::string> values;
        ValueSource source;
    };

    const Entry* find(std::string_view id) const;
    template <class T>
    static Result<T> read(std::string_view id, const std::string& text);
    static Report missing(std::string_view id);

    std::vector<Entry> entries_;
    std::unique_ptr<SubcommandMatches> subcommand_;
};

struct SubcommandMatches {
    std::string name;
    Matches matches;
};

template <class T>
Result<T> Matches::read(std::string_view id, const std::string& text) {
    auto parsed = parse_value<T>(text);
    if (auto* failure = std::get_if<ParseError>(&parsed)) {
        return Report("invalid value '" + text + "' for '" + std::string(id) + "': " + failure->reason);
    }
    return std::move(std::get<T>(parsed));
}

template <class T>
Result<T> Matches::get(std::string_view id) const {
    const Entry* entry = find(id);
    if (entry == nullptr || entry->values.empty()) return missing(id);
    return read<T>(id, entry->values.back());
}

template <class T>
Result<std::optional<T>> Matches::get_optional(std::string_view id) const {
    const Entry* entry = find(id);
    if (entry == nullptr || entry->values.empty()) return std::optional<T>();
    auto value = read<T>(id, entry->values.back());
    if (!value.ok()) return std::move(value).error();
    return std::optional<T>(std::move(value).value());
}

template <class T>
Result<std::vector<T>> Matches::get_all(std::string_view id) const {
    std::vector<T> out;
    const Entry* entry = find(id);
    if (entry == nullptr) return out;
    out.reserve(entry->values.size());
    for (const std::string& text : entry->values) {
        auto value = read<T>(id, text);
        if (!value.ok()) return std::move(value).error();
        out.push_back(std::move(value).value());
    }
    return out;
}

}  // namespace meltova::cli
