/*
 * Builds the command tree that users see and renders help, usage, error and version text from it.
 * The public entry points first expand the caller's tree: expansion adds help and version flags
 * and help subcommands, and copies global arguments downward. They then resolve a list of
 * subcommand names into a Path from the root. help_text and error_text work on such a Path, taking
 * the addressed command from its last element and the displayed name from every element. Arguments
 * are grouped into sections by heading and laid out either as short aligned columns or as long
 * indented paragraphs.
 */
#include "cli/help.hpp"

#include <algorithm>
#include <cstdlib>

#include "cli/detail.hpp"

namespace meltova::cli {

namespace detail {

namespace {

// Column where long-form argument text starts, on the lines below each spec line.
constexpr std::size_t kLongIndent = 10;

// True when -h and --help would show different text, which decides the wording of the generated
// help flag.
bool has_long_texts(const Command& command) {
    if (!command.long_about().empty()) return true;
    return std::any_of(command.args().begin(), command.args().end(),
                       [](const Arg& arg) { return !arg.long_help().empty(); });
}

// Copies only the name, about, hidden state and nested subcommands, so the help command's children
// list like the real commands but carry none of their arguments.
Command mirror(const Command& command) {
    Command copy(command.name());
    copy.about(command.about()).hidden(command.hidden());
    for (const Command& sub : command.subcommands()) copy.subcommand(mirror(sub));
    return copy;
}

// The positional takes zero or more names, so both `help` and `help a b` parse, and its
// subcommands mirror the parent's subcommands.
Command help_command(const Command& parent) {
    Command help("help");
    help.about(std::string(kHelpCommandAbout)).is_help_command(true);
    help.arg(Arg::positional("command")
                 .value_name("COMMAND")
                 .num_values(0, Arg::kUnbounded)
                 .help("Print help for the subcommand(s)"));
    for (const Command& sub : parent.subcommands()) help.subcommand(mirror(sub));
    return help;
}

// Own arguments come first, then any inherited global whose id this command does not define, so a
// local definition shadows the global one. `globals` gains this command's global arguments before
// the recursion, so they reach every descendant.
Command expand_below(const Command& command, const std::vector<Arg>& inherited, bool is_root) {
    Command out(command.name());
    out.version(command.version())
        .about(command.about())
        .long_about(command.long_about())
        .hidden(command.hidden())
        .subcommand_required(command.subcommand_required())
        .arg_required_else_help(command.arg_required_else_help());

    std::vector<Arg> globals = inherited;
    for (const Arg& arg : command.args()) {
        out.arg(arg);
        if (arg.global()) globals.push_back(arg);
    }
    for (const Arg& arg : inherited) {
        if (command.find_arg(arg.id()) == nullptr) out.arg(arg);
    }
    // Computed on `out` after the inherited globals are added, so a global with long help also
    // switches this command's help flag to the two-way wording.
    const bool long_texts = has_long_texts(out);
    out.arg(Arg::flag("help")
                .short_name('h')
                .help(long_texts ? "Print help (see more with '--help')" : "Print help")
                .long_help(long_texts ? "Print help (see a summary with '-h')" : "")
                .builtin(Builtin::Help));
    // Only the root gets -V/--version, and only when a version is set.
    if (is_root && !command.version().empty()) {
        out.arg(Arg::flag("version").short_name('V').help("Print version").builtin(Builtin::Version));
    }

    for (const Command& sub : command.subcommands()) out.subcommand(expand_below(sub, globals, false));
    // Added without passing through expand_below, so the help command and its mirrors get no -h
    // flag and no globals.
    if (!command.subcommands().empty()) out.subcommand(help_command(command));
    return out;
}

bool is_option(const Arg& arg) { return arg.kind() != ArgKind::Positional; }

// The left column of an argument: "-t, --threads <THREADS>", "    --threads <THREADS>", "<SHELL>".
std::string arg_spec(const Arg& arg, bool pad_long) {
    if (arg.kind() == ArgKind::Positional) return arg.display();
    std::string spec;
    if (arg.short_name() != '\0') {
        spec = std::string{'-', arg.short_name()};
        if (!arg.long_name().empty()) spec += ", --" + arg.long_name();
    } else {
        // With pad_long, long-only options are indented by four spaces so that their `--` lines up
        // with the `--` after `-x, ` on options that have a short name.
        spec = (pad_long ? "    --" : "--") + arg.long_name();
    }
    // Only ArgKind::Option shows a value placeholder; flags show just their names.
    if (arg.kind() == ArgKind::Option) spec += " " + arg.value_placeholder();
    return spec;
}

// Skips hidden values; an empty result tells callers that there is nothing to list.
std::string join_names(const std::vector<PossibleValue>& values) {
    std::string out;
    for (const PossibleValue& value : values) {
        if (value.hidden) continue;
        if (!out.empty()) out += ", ";
        out += value.name;
    }
    return out;
}

bool possible_values_have_help(const Arg& arg) {
    return std::any_of(arg.possible_values().begin(), arg.possible_values().end(),
                       [](const PossibleValue& value) { return !value.hidden && !value.help.empty(); });
}

// The bracketed notes after an argument's help: env, default, possible values.
std::vector<std::string> notes(const Arg& arg, bool long_help, const EnvLookup& env) {
    std::vector<std::string> out;
    if (!arg.env().empty()) {
        // With no lookup function, or an unset variable, the note reads `[env: NAME=]`.
        const auto value = env ? env(arg.env()) : std::nullopt;
        out.push_back("[env: " + arg.env() + "=" + value.value_or("") + "]");
    }
    if (arg.takes_value()) {
        if (auto text = arg.default_text()) out.push_back("[default: " + *text + "]");
        // In long help, values that have help text get their own paragraph, so the bracketed list
        // is dropped there instead of repeated.
        const bool listed_below = long_help && possible_values_have_help(arg);
        if (!listed_below && !join_names(arg.possible_values()).empty()) {
            out.push_back("[possible values: " + join_names(arg.possible_values()) + "]");
        }
    }
    return out;
}

struct Section {
    std::string heading;
    std::vector<const Arg*> args;
};

std::vector<Section> sections(const Command& command) {
    // Arguments and Options are seeded first so they always precede custom headings, which follow
    // in order of first use; empty sections are removed at the end.
    std::vector<Section> out{{"Arguments", {}}, {"Options", {}}};
    for (const Arg& arg : command.args()) {
        std::string heading = arg.heading();
        if (heading.empty()) heading = is_option(arg) ? "Options" : "Arguments";
        auto it = std::find_if(out.begin(), out.end(), [&](const Section& s) { return s.heading == heading; });
        if (it == out.end()) {
            out.push_back({heading, {}});
            it = std::prev(out.end());
        }
        it->args.push_back(&arg);
    }
    std::erase_if(out, [](const Section& s) { return s.args.empty(); });
    return out;
}

// Help text starts at column width + 4: two leading spaces, the spec padded to the widest spec in
// the section, then two spaces. Example: width 17 and spec "<X>" get 16 padding spaces, so the
// text starts at column 21. Continuation lines of multi-line text are indented to the same column.
void write_args_short(std::string& out, const Section& section, bool pad_long, const EnvLookup& env) {
    std::size_t width = 0;
    for (const Arg* arg : section.args) width = std::max(width, arg_spec(*arg, pad_long).size());
    out += "\n" + section.heading + ":\n";
    for (const Arg* arg : section.args) {
        const std::string spec = arg_spec(*arg, pad_long);
        std::string text = arg->help();
        const std::string tail = join(notes(*arg, false, env), " ");
        if (!tail.empty()) text += text.empty() ? tail : " " + tail;
        std::string line = "  " + spec;
        if (!text.empty()) {
            line.append(width - spec.size() + 2, ' ');
            append_indented(line, text, width + 4);
        }
        out += line + "\n";
    }
}

// Each argument gets its spec line and then one block of paragraphs: the help (long help
// preferred), the possible values, and the notes. The paragraphs are separated by blank lines and
// indented by kLongIndent, with a blank line between arguments. An argument with nothing to say
// gets only its spec line.
void write_args_long(std::string& out, const Section& section, bool pad_long, const EnvLookup& env) {
    out += "\n" + section.heading + ":\n";
    bool first = true;
    for (const Arg* arg : section.args) {
        if (!first) out += "\n";
        first = false;
        out += "  " + arg_spec(*arg, pad_long) + "\n";
        std::vector<std::string> paragraphs;
        const std::string& text = arg->long_help().empty() ? arg->help() : arg->long_help();
        if (!text.empty()) paragraphs.push_back(text);
        if (possible_values_have_help(*arg)) {
            std::size_t width = 0;
            for (const PossibleValue& value : arg->possible_values()) width = std::max(width, value.name.size());
            std::string list = "Possible values:";
            for (const PossibleValue& value : arg->possible_values()) {
                if (value.hidden) continue;
                list += "\n- " + value.name;
                // The colon directly follows the name, and width - size + 1 spaces align the
                // helps: with width 6, `fast` becomes `fast:` followed by 3 spaces.
                if (!value.help.empty()) list.append(":").append(width - value.name.size() + 1, ' ').append(value.help);
            }
            paragraphs.push_back(list);
        }
        const std::string tail = join(notes(*arg, true, env), " ");
        if (!tail.empty()) paragraphs.push_back(tail);
        if (paragraphs.empty()) continue;
        std::string block(kLongIndent, ' ');
        append_indented(block, join(paragraphs, "\n\n"), kLongIndent);
        out += block + "\n";
    }
}

}  // namespace

// The root starts with no inherited globals and is the only command flagged as root.
Command expand(const Command& root) { return expand_below(root, {}, true); }

// When there is no newline, find returns npos and the whole text is returned.
std::string_view first_line(std::string_view text) { return text.substr(0, text.find('\n')); }

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (const std::string& part : parts) {
        if (!out.empty()) out += separator;
        out += part;
    }
    return out;
}

// Splits on '\n' and indents only non-empty continuation lines; "a\n\nb" with indent 4 becomes
// "a\n\n    b". A trailing newline yields a final empty line, so the output ends in '\n' without
// spaces.
void append_indented(std::string& out, std::string_view text, std::size_t indent) {
    bool first = true;
    while (true) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        if (!first) {
            out += '\n';
            if (!line.empty()) out.append(indent, ' ');
        }
        out += line;
        first = false;
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
}

std::vector<const Command*> visible_subcommands(const Command& command) {
    std::vector<const Command*> out;
    for (const Command& sub : command.subcommands()) {
        if (!sub.hidden()) out.push_back(&sub);
    }
    return out;
}

std::string path_name(const Path& path) {
    std::string out;
    for (const Command* command : path) {
        if (!out.empty()) out += ' ';
        out += command->name();
    }
    return out;
}

// [OPTIONS] appears only for optional options that are not built in, so -h and -V alone never add
// it. Required options and then positionals follow by their display text. COMMAND follows unless
// this is the help command, whose subcommands are reached through its positional.
std::string usage(const Path& path) {
    const Command& command = *path.back();
    std::string out = path_name(path);
    const bool optional_options = std::any_of(command.args().begin(), command.args().end(), [](const Arg& arg) {
        return is_option(arg) && arg.builtin() == Builtin::None && !arg.required();
    });
    if (optional_options) out += " [OPTIONS]";
    for (const Arg& arg : command.args()) {
        if (is_option(arg) && arg.required()) out.append(" ").append(arg.display());
    }
    for (const Arg& arg : command.args()) {
        if (!is_option(arg)) out.append(" ").append(arg.display());
    }
    if (!command.subcommands().empty() && !command.is_help_command()) {
        out += command.subcommand_required() ? " <COMMAND>" : " [COMMAND]";
    }
    return out;
}

std::string help_text(const Path& path, bool long_help, const EnvLookup& env) {
    const Command& command = *path.back();
    std::string out;
    // The long about replaces the short one only in long help and only when it is set.
    const std::string& about = long_help && !command.long_about().empty() ? command.long_about() : command.about();
    if (!about.empty()) out += about + "\n\n";
    out += "Usage: " + usage(path) + "\n";

    const auto subcommands = visible_subcommands(command);
    // The help command's mirrored subcommands are not listed as commands.
    if (!subcommands.empty() && !command.is_help_command()) {
        std::size_t width = 0;
        for (const Command* sub : subcommands) width = std::max(width, sub->name().size());
        out += "\nCommands:\n";
        for (const Command* sub : subcommands) {
            std::string line = "  " + sub->name();
            if (!sub->about().empty()) {
                // Abouts start two columns past the longest visible name, and only their first
                // line is shown.
                line.append(width - sub->name().size() + 2, ' ');
                line += first_line(sub->about());
            }
            out += line + "\n";
        }
    }

    // Decided over all arguments of the command rather than per section, so every section uses the
    // same alignment.
    const bool pad_long = std::any_of(command.args().begin(), command.args().end(),
                                      [](const Arg& arg) { return is_option(arg) && arg.short_name() != '\0'; });
    for (const Section& section : sections(command)) {
        if (long_help) {
            write_args_long(out, section, pad_long, env);
        } else {
            write_args_short(out, section, pad_long, env);
        }
    }
    return out;
}

std::string error_text(const Path& path, std::string_view message, std::string_view tip) {
    std::string out = "error: " + std::string(message) + "\n";
    // The tip, when given, sits between the message and the usage, set off by blank lines.
    if (!tip.empty()) out += "\n  tip: " + std::string(tip) + "\n";
    out += "\nUsage: " + usage(path) + "\n\nFor more information, try '--help'.\n";
    return out;
}

}  // namespace detail

EnvLookup process_environment() {
    return [](const std::string& name) -> std::optional<std::string> {
        // A variable that is set but empty yields an empty string, which is distinct from nullopt
        // for an unset variable.
        const char* value = std::getenv(name.c_str());
        if (value == nullptr) return std::nullopt;
        return std::string(value);
    };
}

namespace {

// Resolves `path` in an expanded tree; stops at the last name that resolves.
detail::Path resolve(const Command& expanded, std::span<const std::string> path, bool* complete) {
    detail::Path out{&expanded};
    *complete = true;
    for (const std::string& name : path) {
        const Command* next = out.back()->find_subcommand(name);
        // Stopping at the help command makes a path through `help` incomplete. render_help then
        // returns nothing, while render_error uses the prefix resolved so far.
        if (next == nullptr || next->is_help_command()) {
            *complete = false;
            break;
        }
        out.push_back(next);
    }
    return out;
}

}  // namespace

// Expands the whole tree on every call and returns nothing when any name fails to resolve.
std::optional<std::string> render_help(const Command& root, std::span<const std::string> path, HelpStyle style,
                                       const EnvLookup& env) {
    const Command expanded = detail::expand(root);
    bool complete = false;
    const detail::Path resolved = resolve(expanded, path, &complete);
    if (!complete) return std::nullopt;
    return detail::help_text(resolved, style == HelpStyle::Long, env);
}

// Uses the unexpanded root and prints the name, a space and the version, followed by a line break.
std::string render_version(const Command& root) { return root.name() + " " + root.version() + "\n"; }

// Ignores completeness, so the usage line shows the longest resolvable prefix of the path.
std::string render_error(const Command& root, std::span<const std::string> path, std::string_view message) {
    const Command expanded = detail::expand(root);
    bool complete = false;
    return detail::error_text(resolve(expanded, path, &complete), message);
}

}  // namespace meltova::cli
