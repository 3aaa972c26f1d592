/*
 * Parses a word list against a command tree into either `Matches` or an `Exit` (text plus status).
 * `Parser` keeps a stack of `Level`s, one per command entered, each collecting its own values,
 * while global arguments collect in one shared map. `run` sorts each word into `--`, long option,
 * short cluster, or operand, and operands either enter a subcommand or fill the next positional.
 * `finish` then checks for a required subcommand and validates every level root-first, filling
 * absent arguments from the environment or defaults. `build` nests the per-level results into
 * `Matches`. Parse errors exit with status 2, and help and version exit with 0.
 */
#include "cli/parser.hpp"

#include <algorithm>
#include <charconv>
#include <optional>

#include "cli/detail.hpp"

namespace meltova::cli {

namespace {

struct Found {
    std::vector<std::string> values;
    // Counts command-line uses only; entries created by `fill` from the environment or a default
    // keep 0, which is how `given` tells them apart.
    std::size_t occurrences = 0;
    ValueSource source = ValueSource::CommandLine;
};

using FoundMap = std::vector<std::pair<std::string, Found>>;

const Found* lookup(const FoundMap& map, std::string_view id) {
    for (const auto& [key, found] : map) {
        if (key == id) return &found;
    }
    return nullptr;
}

// Returns the entry for `id`, appending an empty one at the end when absent, so map order is
// first-touch order.
Found& slot(FoundMap& map, const std::string& id) {
    for (auto& [key, found] : map) {
        if (key == id) return found;
    }
    return map.emplace_back(id, Found{}).second;
}

struct Level {
    const Command* command;
    FoundMap found;
    // Index into this command's positional arguments, in declaration order, of the one the next
    // operand fills.
    std::size_t next_positional = 0;
};

// "-5", "-1.5" and "-1e3" parse fully as doubles and are treated as operands, not options; "-" is
// too short, and "-5x" fails because parsing stops before the end.
bool is_negative_number(std::string_view word) {
    if (word.size() < 2 || word[0] != '-') return false;
    double value = 0;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    return error == std::errc() && end == word.data() + word.size();
}

bool looks_like_option(std::string_view word) { return word.size() > 1 && word[0] == '-' && !is_negative_number(word); }

// Edit distance counting an insertion, deletion, substitution or swap of neighbours as one edit.
std::size_t edit_distance(std::string_view a, std::string_view b) {
    // `d[i][j]` is the distance between the first `i` characters of `a` and the first `j` of `b`;
    // the extra check lets a neighbour swap cost 1, so "thraeds" against "threads" is 1.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[a.size()][b.size()];
}

// The candidate closest to `typed`, when it is close enough to be a likely typo.
std::optional<std::string> similar(std::string_view typed, const std::vector<std::string>& candidates) {
    std::optional<std::string> best;
    // The accepted distance is below max(1, len/3) + 1. For "thraeds" (length 7) that is below 3.
    // A candidate must also be longer than the distance, and only a strictly smaller distance
    // replaces the best, so the earlier candidate wins ties.
    std::size_t best_distance = std::max<std::size_t>(1, typed.size() / 3) + 1;
    for (const std::string& candidate : candidates) {
        const std::size_t distance = edit_distance(typed, candidate);
        if (distance < best_distance && distance < candidate.size()) {
            best = candidate;
            best_distance = distance;
        }
    }
    return best;
}

// Without a delimiter the value stays whole. With ',' the value "a,,b" gives "a", "", "b", and a
// trailing delimiter yields an empty last part.
std::vector<std::string> split(const Arg& arg, std::string value) {
    if (arg.value_delimiter() == '\0') return {std::move(value)};
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = value.find(arg.value_delimiter(), start);
        out.push_back(value.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return out;
}

class Parser {
  public:
    Parser(const Command& root, std::span<const std::string> args, const EnvLookup& env)
        : root_(detail::expand(root)), args_(args), env_(env) {
        // Levels point into `root_`, the expanded copy this parser owns, not into the caller's
        // tree.
        levels_.push_back({&root_, {}, 0});
    }

    std::variant<Matches, Exit> run() {
        // No words at all with `arg_required_else_help` shows the short help with status 2.
        if (args_.empty() && root_.arg_required_else_help()) return help(false, 2);
        for (index_ = 0; index_ < args_.size(); ++index_) {
            const std::string& word = args_[index_];
            std::optional<Exit> exit;
            // After the first "--" every word, including later "--", is an operand; the first one
            // itself is consumed.
            if (!dashdash_ && word == "--") {
                dashdash_ = true;
            } else if (!dashdash_ && word.size() > 2 && word.starts_with("--")) {
                exit = long_option(word);
            } else if (!dashdash_ && looks_like_option(word)) {
                exit = short_options(word);
            } else {
                exit = operand(word);
            }
            if (exit) return std::move(*exit);
        }
        if (auto exit = finish()) return std::move(*exit);
        return build();
    }

  private:
    detail::Path path(std::size_t depth) const {
        detail::Path out;
        for (std::size_t i = 0; i <= depth; ++i) out.push_back(levels_[i].command);
        return out;
    }
    detail::Path path() const { return path(levels_.size() - 1); }

    // Parse errors show the usage of the deepest command entered so far and exit with status 2.
    Exit error(const std::string& message, std::string_view tip = {}) const {
        return Exit{detail::error_text(path(), message, tip), 2};
    }
    Exit help(bool long_help, int status) const { return Exit{detail::help_text(path(), long_help, env_), status}; }

    const Command& command() const { return *levels_.back().command; }

    // Checks run in a fixed order: flags must read as bool, then the validator if set, otherwise
    // the possible values. Hidden possible values are accepted but neither listed nor suggested.
    std::optional<std::string> check_value(const Arg& arg, const std::string& value) const {
        if (arg.kind() == ArgKind::Flag) {
            if (auto reason = parse_error<bool>(value)) {
                return "invalid value '" + value + "' for '" + arg.display() + "': " + *reason;
            }
            return std::nullopt;
        }
        if (arg.validator()) {
            if (auto reason = arg.validator()(value)) {
                return "invalid value '" + value + "' for '" + arg.display() + "': " + *reason;
            }
            return std::nullopt;
        }
        if (arg.possible_values().empty()) return std::nullopt;
        std::vector<std::string> names;
        for (const PossibleValue& possible : arg.possible_values()) {
            if (possible.name == value) return std::nullopt;
            if (!possible.hidden) names.push_back(possible.name);
        }
        std::string listed;
        for (const std::string& name : names) listed += (listed.empty() ? "" : ", ") + name;
        std::string message =
            "invalid value '" + value + "' for '" + arg.display() + "'\n  [possible values: " + listed + "]";
        if (auto close = similar(value, names)) message += "\n\n  tip: a similar value exists: '" + *close + "'";
        return message;
    }

    // Every raw value is split and checked before the stored entry is touched, so a bad value
    // leaves no partial result. Global arguments go to `globals_` whatever the level. A repeated
    // option is an error unless it allows multiple uses. A repeated flag just stays "true", and
    // repeated options append.
    std::optional<Exit> record(const Arg& arg, std::vector<std::string> raw) {
        std::vector<std::string> values;
        for (std::string& value : raw) {
            for (std::string& part : split(arg, std::move(value))) {
                if (auto message = check_value(arg, part)) return error(*message);
                values.push_back(std::move(part));
            }
        }
        Found& found = slot(arg.global() ? globals_ : levels_.back().found, arg.id());
        if (found.occurrences > 0 && !arg.multiple() && arg.kind() == ArgKind::Option) {
            return error("the argument '" + arg.display() + "' cannot be used multiple times");
        }
        if (arg.kind() == ArgKind::Flag) {
            found.values = {"true"};
        } else {
            for (std::string& value : values) found.values.push_back(std::move(value));
        }
        ++found.occurrences;
        return std::nullopt;
    }

    // The value(s) of an option: the inline one, or the following words that do not look like options.
    std::optional<Exit> take_values(const Arg& arg, std::optional<std::string> inline_value) {
        std::vector<std::string> values;
        if (inline_value) {
            values.push_back(std::move(*inline_value));
        } else {
            // Consumes following words up to `max_values`, stopping at anything that looks like an
            // option; "--" stops it, while negative numbers are taken as values.
            while (values.size() < arg.max_values() && index_ + 1 < args_.size() &&
                   !looks_like_option(args_[index_ + 1])) {
                values.push_back(args_[++index_]);
            }
        }
        // The missing-value fallback applies only when nothing followed and `min_values` is 0.
        if (values.empty() && arg.min_values() == 0 && arg.default_missing_value()) {
            values.push_back(*arg.default_missing_value());
        }
        // At least one value is always required, so an option with `min_values` 0 and no
        // missing-value fallback still fails when given bare.
        if (values.size() < std::max<std::size_t>(arg.min_values(), 1)) {
            return error("a value is required for '" + arg.display() + "' but none was supplied");
        }
        return record(arg, std::move(values));
    }

    // The help builtin shows long help for `--help` and short help for `-h`. Any other builtin
    // prints the root name and version, both with status 0.
    std::optional<Exit> builtin(const Arg& arg, bool long_help) const {
        if (arg.builtin() == Builtin::Help) return help(long_help, 0);
        return Exit{root_.name() + " " + root_.version() + "\n", 0};
    }

    std::optional<Exit> long_option(const std::string& word) {
        const std::size_t equals = word.find('=');
        // "--threads=4" gives name "threads" and inline "4"; "--threads=" gives an inline empty
        // string, which still counts as an inline value.
        const std::string name = word.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
        std::optional<std::string> inline_value;
        if (equals != std::string::npos) inline_value = word.substr(equals + 1);

        const Arg* arg = nullptr;
        std::vector<std::string> candidates;
        for (const Arg& candidate : command().args()) {
            if (candidate.long_name().empty()) continue;
            if (candidate.long_name() == name) arg = &candidate;
            candidates.push_back(candidate.long_name());
        }
        if (arg == nullptr) {
            std::string tip;
            if (auto close = similar(name, candidates)) tip = "a similar argument exists: '--" + *close + "'";
            return error("unexpected argument '--" + name + "' found", tip);
        }
        if (arg->kind() == ArgKind::Flag) {
            if (inline_value) {
                return error("unexpected value '" + *inline_value + "' for '--" + name +
                             "' found; no more were expected");
            }
            if (arg->builtin() != Builtin::None) return builtin(*arg, true);
            return record(*arg, {});
        }
        return take_values(*arg, std::move(inline_value));
    }

    std::optional<Exit> short_options(const std::string& word) {
        // Each letter of a cluster such as "-vq" is handled in turn. The first letter that takes a
        // value swallows the rest of the word: "-t4" and "-t=4" both give "4". A bare "-t" reads
        // the following words instead.
        for (std::size_t i = 1; i < word.size(); ++i) {
            const char name = word[i];
            const auto& args = command().args();
            const auto it =
                std::find_if(args.begin(), args.end(), [&](const Arg& arg) { return arg.short_name() == name; });
            if (it == args.end()) return error("unexpected argument '-" + std::string(1, name) + "' found");
            const Arg& arg = *it;
            if (arg.kind() == ArgKind::Flag) {
                if (i + 1 < word.size() && word[i + 1] == '=') {
                    return error("unexpected value '" + word.substr(i + 2) + "' for '-" + std::string(1, name) +
                                 "' found; no more were expected");
                }
                if (arg.builtin() != Builtin::None) return builtin(arg, false);
                if (auto exit = record(arg, {})) return exit;
                continue;
            }
            std::string rest = word.substr(i + 1);
            if (rest.starts_with('=')) rest.erase(0, 1);
            return take_values(arg, rest.empty() ? std::nullopt : std::optional<std::string>(std::move(rest)));
        }
        return std::nullopt;
    }

    std::optional<Exit> operand(const std::string& word) {
        Level& level = levels_.back();
        if (!dashdash_) {
            // Subcommand names are matched before positionals unless "--" was seen, so an operand
            // equal to a subcommand name always enters that subcommand.
            if (const Command* sub = level.command->find_subcommand(word)) {
                if (sub->is_help_command()) return help_subcommand();
                levels_.push_back({sub, {}, 0});
                // A subcommand with `arg_required_else_help` shows its help only when its name is
                // the last word.
                if (sub->arg_required_else_help() && index_ + 1 == args_.size()) return help(false, 2);
                return std::nullopt;
            }
        }
        std::vector<const Arg*> positionals;
        for (const Arg& arg : level.command->args()) {
            if (arg.kind() == ArgKind::Positional) positionals.push_back(&arg);
        }
        // Once positionals are used up, a command that has subcommands reports the word as an
        // unrecognized subcommand, suggesting the closest visible name.
        if (level.next_positional >= positionals.size()) {
            if (!level.command->subcommands().empty() && !dashdash_) {
                std::vector<std::string> names;
                for (const Command* sub : detail::visible_subcommands(*level.command)) names.push_back(sub->name());
                std::string tip;
                if (auto close = similar(word, names)) tip = "a similar subcommand exists: '" + *close + "'";
                return error("unrecognized subcommand '" + word + "'", tip);
            }
            return error("unexpected argument '" + word + "' found");
        }
        const Arg& arg = *positionals[level.next_positional];
        // `occurrences` is pinned to 1 so `given` sees the positional. The next positional is
        // chosen once this one holds `max_values` values.
        for (std::string& value : split(arg, word)) {
            if (auto message = check_value(arg, value)) return error(*message);
            Found& found = slot(level.found, arg.id());
            found.values.push_back(std::move(value));
            found.occurrences = 1;
            if (found.values.size() >= arg.max_values()) ++level.next_positional;
        }
        return std::nullopt;
    }

    // `help [COMMAND]...`: the long help of the named command below the one that holds `help`.
    std::optional<Exit> help_subcommand() {
        // Every remaining word is taken as a command name below the one holding `help`. An unknown
        // name, or another "help", fails with status 2 and shows the usage of the help subcommand
        // itself.
        detail::Path target = path();
        for (std::size_t i = index_ + 1; i < args_.size(); ++i) {
            const Command* next = target.back()->find_subcommand(args_[i]);
            if (next == nullptr || next->is_help_command()) {
                detail::Path at_help = path();
                at_help.push_back(command().find_subcommand("help"));
                return Exit{detail::error_text(at_help, "unrecognized subcommand '" + args_[i] + "'"), 2};
            }
            target.push_back(next);
        }
        return Exit{detail::help_text(target, true, env_), 0};
    }

    // The level's own map is checked first, then the globals; values filled from the environment
    // or defaults have zero occurrences and never count as given.
    bool given(std::size_t depth, const std::string& id) const {
        const Found* found = lookup(levels_[depth].found, id);
        if (found == nullptr) found = lookup(globals_, id);
        return found != nullptr && found->occurrences > 0;
    }

    // Fills an absent argument from the environment or its default.
    std::optional<std::string> fill(const Arg& arg, FoundMap& map) const {
        if (lookup(map, arg.id()) != nullptr) return std::nullopt;
        std::optional<std::string> text;
        ValueSource source = ValueSource::Default;
        // The environment is consulted only when the argument names a variable and a lookup is
        // set; an environment value beats the default.
        if (!arg.env().empty() && env_) text = env_(arg.env());
        if (text) {
            source = ValueSource::Env;
        } else {
            text = arg.default_text();
        }
        if (!text) return std::nullopt;
        Found found;
        found.source = source;
        for (std::string& value : split(arg, std::move(*text))) {
            // A value that fails its check is returned as a message, and nothing is stored.
            if (auto message = check_value(arg, value)) return message;
            found.values.push_back(std::move(value));
        }
        slot(map, arg.id()) = std::move(found);
        return std::nullopt;
    }

    // Conflicts and requirements are checked before filling, so they see only command-line values,
    // and the first conflict fails at once. Missing requirements and missing required arguments
    // are gathered into one message. Globals are filled and checked as required only at the
    // deepest level, once for the whole path.
    std::optional<Exit> check_level(std::size_t depth) {
        Level& level = levels_[depth];
        const detail::Path at = path(depth);
        const auto fail = [&](const std::string& message) { return Exit{detail::error_text(at, message), 2}; };

        std::vector<std::string> missing;
        for (const Arg& arg : level.command->args()) {
            if (!given(depth, arg.id())) continue;
            for (const std::string& other_id : arg.conflicts()) {
                if (!given(depth, other_id)) continue;
                const Arg* other = level.command->find_arg(other_id);
                return fail("the argument '" + arg.display() + "' cannot be used with '" +
                            (other != nullptr ? other->display() : other_id) + "'");
            }
            for (const std::string& required_id : arg.requires_args()) {
                if (given(depth, required_id)) continue;
                const Arg* required = level.command->find_arg(required_id);
                missing.push_back(required != nullptr ? required->display() : required_id);
            }
        }
        for (const Arg& arg : level.command->args()) {
            if (arg.global()) continue;
            if (auto message = fill(arg, level.found)) return fail(*message);
        }
        for (const Arg& arg : level.command->args()) {
            if (arg.global() && depth + 1 < levels_.size()) continue;
            if (arg.global()) {
                if (auto message = fill(arg, globals_)) return fail(*message);
            }
            const FoundMap& map = arg.global() ? globals_ : level.found;
            const Found* found = lookup(map, arg.id());
            if (arg.required() && (found == nullptr || found->values.empty())) missing.push_back(arg.display());
        }
        if (!missing.empty()) {
            std::string message = "the following required arguments were not provided:";
            for (const std::string& name : missing) message += "\n  " + name;
            return fail(message);
        }
        return std::nullopt;
    }

    std::optional<Exit> finish() {
        const Command& last = command();
        // Only the deepest command is checked for a required subcommand.
        if (!last.subcommands().empty() && last.subcommand_required()) {
            std::string names;
            for (const Command* sub : detail::visible_subcommands(last)) {
                if (!names.empty()) names += ", ";
                names += sub->name();
            }
            return error("'" + detail::path_name(path()) + "' requires a subcommand but one was not provided\n" +
                         "  [subcommands: " + names + "]");
        }
        for (std::size_t depth = 0; depth < levels_.size(); ++depth) {
            if (auto exit = check_level(depth)) return exit;
        }
        return std::nullopt;
    }

    Matches build() {
        // One result per level. A global is copied into each level whose command declares it, by
        // id, through `find_arg`.
        std::vector<Matches> built(levels_.size());
        for (std::size_t depth = 0; depth < levels_.size(); ++depth) {
            for (auto& [id, found] : levels_[depth].found) built[depth].insert(id, found.values, found.source);
            for (const auto& [id, found] : globals_) {
                if (levels_[depth].command->find_arg(id) != nullptr)
                    built[depth].insert(id, found.values, found.source);
            }
        }
        // Runs from the deepest level upward, so each child is complete before it is moved into
        // its parent, and the root ends up holding the whole chain.
        for (std::size_t depth = levels_.size() - 1; depth > 0; --depth) {
            built[depth - 1].set_subcommand(levels_[depth].command->name(), std::move(built[depth]));
        }
        return std::move(built[0]);
    }

    Command root_;
    std::span<const std::string> args_;
    const EnvLookup& env_;
    std::vector<Level> levels_;
    FoundMap globals_;
    std::size_t index_ = 0;
    bool dashdash_ = false;
};

}  // namespace

std::variant<Matches, Exit> parse(const Command& root, std::span<const std::string> args, const EnvLookup& env) {
    return Parser(root, args, env).run();
}

}  // namespace meltova::cli
