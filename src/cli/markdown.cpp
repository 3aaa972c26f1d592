/*
 * Turns a command tree into a single Markdown document. `render_markdown` first expands the root
 * with `detail::expand`. `collect` then walks the expanded tree depth-first and records the path
 * to each documented command in pre-order. The command overview list and the per-command sections
 * both follow that order. `write_command` writes each section and hands each argument's bullet to
 * `write_arg`.
 */
#include "cli/markdown.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "cli/detail.hpp"

namespace meltova::cli {

namespace {

// A command is left out when it is hidden or is the help subcommand; because `collect` never
// recurses into a left-out command, everything below it is dropped as well.
bool documented(const Command& command) { return !command.hidden() && !command.is_help_command(); }

// `path` holds the chain from the root to `command`; the full chain is copied into `out` before
// any documented child is visited, and popped on return so the caller's `path` is unchanged.
void collect(const Command& command, detail::Path& path, std::vector<detail::Path>& out) {
    path.push_back(&command);
    out.push_back(path);
    for (const Command& sub : command.subcommands()) {
        if (documented(sub)) collect(sub, path, out);
    }
    path.pop_back();
}

// Link target for the overview list: the command's path name with every space replaced by a
// hyphen, so a path name "a b" yields "#a-b".
std::string anchor(const detail::Path& path) {
    std::string out = detail::path_name(path);
    std::replace(out.begin(), out.end(), ' ', '-');
    return out;
}

// "`-t`, `--threads <THREADS>`", "`<SHELL>`".
std::string arg_name(const Arg& arg) {
    if (arg.kind() == ArgKind::Positional) return fmt::format("`{}`", arg.display());
    const std::string value = arg.kind() == ArgKind::Option ? fmt::format(" {}", arg.value_placeholder()) : "";
    std::string out;
    if (arg.short_name() != '\0')
        out = "`-" + std::string(1, arg.short_name()) + (arg.long_name().empty() ? value : "") + "`";
    if (!arg.long_name().empty()) out += (out.empty() ? "`--" : ", `--") + arg.long_name() + value + "`";
    return out;
}

void write_arg(std::string& out, const Arg& arg) {
    out += "* " + arg_name(arg);
    // The long help is preferred, and the short help is the fallback.
    const std::string& text = arg.long_help().empty() ? arg.help() : arg.long_help();
    if (!text.empty()) {
        out += " — ";
        // Paragraphs after the first, indented under the list item.
        detail::append_indented(out, text, 2);
    }
    out += "\n";
    // The environment variable and the default are separate paragraphs indented by two spaces and
    // preceded by a blank line, so they stay inside the list item.
    if (!arg.env().empty()) out += "\n  Environment variable: `" + arg.env() + "`\n";
    if (arg.takes_value()) {
        // Only value-taking arguments show a default, so a flag's default is never printed.
        if (auto value = arg.default_text()) out += "\n  Default value: `" + *value + "`\n";
    }
    std::vector<const PossibleValue*> values;
    for (const PossibleValue& value : arg.possible_values()) {
        if (!value.hidden) values.push_back(&value);
    }
    if (values.empty()) return;
    // If any visible value has help, every value gets its own sub-item, with ": help" only where
    // help exists. Otherwise they share one line, e.g. "`a`, `b`".
    const bool with_help =
        std::any_of(values.begin(), values.end(), [](const PossibleValue* value) { return !value->help.empty(); });
    if (with_help) {
        out += "\n  Possible values:\n";
        for (const PossibleValue* value : values) {
            out += "  - `" + value->name + "`" + (value->help.empty() ? "" : ": " + value->help) + "\n";
        }
        return;
    }
    out += "\n  Possible values: ";
    for (std::size_t i = 0; i < values.size(); ++i) out += (i == 0 ? "`" : ", `") + values[i]->name + "`";
    out += "\n";
}

void write_command(std::string& out, const detail::Path& path) {
    const Command& command = *path.back();
    out += "## `" + detail::path_name(path) + "`\n\n";
    // The long about is preferred; subcommand bullets further down use only the first line of the
    // short about.
    const std::string& about = command.long_about().empty() ? command.about() : command.long_about();
    if (!about.empty()) out += about + "\n\n";
    out += "**Usage:** `" + detail::usage(path) + "`\n\n";

    std::vector<const Command*> subcommands;
    for (const Command& sub : command.subcommands()) {
        if (documented(sub)) subcommands.push_back(&sub);
    }
    if (!subcommands.empty()) {
        out += "###### **Subcommands:**\n\n";
        for (const Command* sub : subcommands) {
            out += "* `" + sub->name() + "`";
            if (!sub->about().empty()) out += " — " + std::string(detail::first_line(sub->about()));
            out += "\n";
        }
        out += "\n";
    }

    // "Arguments" and "Options" are seeded first so they always lead in that order. Custom
    // headings are appended in first-seen order, and sections left empty are skipped when written.
    std::vector<std::pair<std::string, std::vector<const Arg*>>> sections{{"Arguments", {}}, {"Options", {}}};
    for (const Arg& arg : command.args()) {
        // The parser's own `-h`/`-V` arguments are not documented.
        if (arg.builtin() != Builtin::None) continue;
        std::string heading = arg.heading();
        if (heading.empty()) heading = arg.kind() == ArgKind::Positional ? "Arguments" : "Options";
        auto it = std::find_if(sections.begin(), sections.end(), [&](const auto& s) { return s.first == heading; });
        if (it == sections.end()) it = sections.insert(sections.end(), {heading, {}});
        it->second.push_back(&arg);
    }
    for (const auto& [heading, args] : sections) {
        if (args.empty()) continue;
        out += "###### **" + heading + ":**\n\n";
        for (const Arg* arg : args) write_arg(out, *arg);
        out += "\n";
    }
}

}  // namespace

std::string render_markdown(const Command& root) {
    const Command expanded = detail::expand(root);
    std::vector<detail::Path> commands;
    detail::Path path;
    collect(expanded, path, commands);

    std::string out = "# Command-Line Help for `" + root.name() + "`\n\n";
    out += "This document contains the help content for the `" + root.name() + "` command-line program.\n\n";
    out += "**Command Overview:**\n\n";
    for (const detail::Path& command : commands) {
        out += "* [`" + detail::path_name(command) + "`](#" + anchor(command) + ")\n";
    }
    out += "\n";
    for (const detail::Path& command : commands) write_command(out, command);
    while (out.ends_with("\n\n")) out.pop_back();
    return out;
}

}  // namespace meltova::cli
