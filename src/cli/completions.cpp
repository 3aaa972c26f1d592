/*
 * Renders the shell completion script of a command tree for bash, zsh, fish, elvish, nushell or
 * PowerShell. `render_completions` works on the tree from `detail::expand` and flattens it into
 * nodes, each with the path of names from the root. Most generators emit a small state machine
 * keyed by that path joined with "__" or ";": walking the typed words, a subcommand name moves to
 * the child's key and a value-taking option marks the next word as its value; the completions are
 * then those of the reached command, or the option's possible values. Nushell instead declares one
 * extern per shown command.
 */
#include "cli/completions.hpp"

#include <algorithm>
#include <vector>

#include "cli/detail.hpp"

namespace meltova::cli {

namespace {

// One command of the expanded tree with the names that lead to it.
struct Node {
    // The path from the root, root name first, e.g. ["meltova", "call-reads"].
    std::vector<std::string> names;
    const Command* command;
    bool shown;  // neither it nor a command above it is hidden
};

// Pre-order walk using `names` as a stack: each node copies the current path, and children inherit
// `shown` only when this command is shown and not hidden.
void collect(const Command& command, std::vector<std::string>& names, bool shown, std::vector<Node>& out) {
    names.push_back(command.name());
    out.push_back({names, &command, shown && !command.hidden()});
    for (const Command& sub : command.subcommands()) collect(sub, names, shown && !command.hidden(), out);
    names.pop_back();
}

// Root first, then each subtree in declaration order; every generator iterates this list, so
// scripts list commands in that order.
std::vector<Node> nodes(const Command& expanded) {
    std::vector<Node> out;
    std::vector<std::string> names;
    collect(expanded, names, true, out);
    return out;
}

// Flags and options of one command in declaration order, both of which the completions offer by
// their typed forms.
std::vector<const Arg*> options(const Command& command) {
    std::vector<const Arg*> out;
    for (const Arg& arg : command.args()) {
        if (arg.kind() != ArgKind::Positional) out.push_back(&arg);
    }
    return out;
}

// Positionals are completed only where no subcommand can follow.
std::vector<const Arg*> positionals(const Command& command) {
    std::vector<const Arg*> out;
    if (!command.subcommands().empty()) return out;
    for (const Arg& arg : command.args()) {
        if (arg.kind() == ArgKind::Positional) out.push_back(&arg);
    }
    return out;
}

// Hidden values are accepted by the parser but never offered.
std::vector<const PossibleValue*> shown_values(const Arg& arg) {
    std::vector<const PossibleValue*> out;
    for (const PossibleValue& value : arg.possible_values()) {
        if (!value.hidden) out.push_back(&value);
    }
    return out;
}

// The forms of an option as typed: "-t", "--threads".
std::vector<std::string> forms(const Arg& arg) {
    std::vector<std::string> out;
    if (arg.short_name() != '\0') out.push_back(std::string{'-', arg.short_name()});
    if (!arg.long_name().empty()) out.push_back("--" + arg.long_name());
    return out;
}

// Only the first line of the help or about text is used as a one-line description.
std::string description(const Arg& arg) { return std::string(detail::first_line(arg.help())); }
std::string description(const Command& command) { return std::string(detail::first_line(command.about())); }

// Copies the text up to each match, then the replacement; when no match is left `npos - start`
// takes the rest. Example: ("it's", "'", "x") gives "itxs". It relies on a non-empty `from`, which
// every caller passes.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    std::size_t start = 0;
    while (true) {
        const std::size_t at = text.find(from, start);
        out.append(text.substr(start, at - start));
        if (at == std::string_view::npos) break;
        out.append(to);
        start = at + from.size();
    }
    return out;
}

// Single-quoted word in POSIX shells: 'it'\''s'.
std::string sh_quote(std::string_view text) { return "'" + replace_all(text, "'", "'\\''") + "'"; }

// ---------------------------------------------------------------------------------------------------------------
// bash

std::string bash_script(const Command& root) {
    // The script finds the current command by walking the words before the cursor, then completes
    // either an option value or the command's words.
    const std::vector<Node> all = nodes(root);
    const std::string name = root.name();
    const std::string function = "_" + name;
    std::string out;
    out += function + "() {\n";
    out += "    local cur prev word cmd i skip opts\n";
    out += "    COMPREPLY=()\n";
    out += "    cur=\"${COMP_WORDS[COMP_CWORD]}\"\n";
    out += "    prev=\"\"\n";
    out += "    if [[ ${COMP_CWORD} -gt 0 ]]; then\n";
    out += "        prev=\"${COMP_WORDS[COMP_CWORD-1]}\"\n";
    out += "    fi\n";
    // `cmd` starts as the root key and is replaced by the child key, e.g. "meltova__call-reads",
    // when a subcommand name is typed.
    out += "    cmd=" + sh_quote(name) + "\n";
    out += "    skip=0\n";
    // Word 0 is the program name and the word under the cursor is excluded; a word after a
    // value-taking option is skipped so a value equal to a subcommand name does not change `cmd`.
    out += "    for (( i = 1; i < COMP_CWORD; i++ )); do\n";
    out += "        word=\"${COMP_WORDS[i]}\"\n";
    out += "        if [[ ${skip} -eq 1 ]]; then\n";
    out += "            skip=0\n";
    out += "            continue\n";
    out += "        fi\n";
    out += "        case \"${cmd},${word}\" in\n";
    for (const Node& node : all) {
        const std::string key = detail::join(node.names, "__");
        for (const Command& sub : node.command->subcommands()) {
            out += "            " + sh_quote(key + "," + sub.name()) + ")\n";
            out += "                cmd=" + sh_quote(key + "__" + sub.name()) + "\n";
            out += "                ;;\n";
        }
        std::vector<std::string> patterns;
        for (const Arg* arg : options(*node.command)) {
            // Flags take no following word, so only value-taking options set `skip`.
            if (!arg->takes_value()) continue;
            for (const std::string& form : forms(*arg)) patterns.push_back(sh_quote(key + "," + form));
        }
        if (!patterns.empty()) {
            out += "            " + detail::join(patterns, "|") + ")\n";
            out += "                skip=1\n";
            out += "                ;;\n";
        }
    }
    out += "        esac\n";
    out += "    done\n\n";

    // `skip` still set after the loop means the word before the cursor is a value-taking option,
    // so the current word is its value.
    out += "    if [[ ${skip} -eq 1 ]]; then\n";
    out += "        case \"${cmd},${prev}\" in\n";
    for (const Node& node : all) {
        const std::string key = detail::join(node.names, "__");
        for (const Arg* arg : options(*node.command)) {
            const auto values = shown_values(*arg);
            // Options with no listed values produce no case here; their value gets an empty reply,
            // and `-o default` then lets bash fall back to file-name completion.
            if (!arg->takes_value() || values.empty()) continue;
            std::vector<std::string> patterns;
            for (const std::string& form : forms(*arg)) patterns.push_back(sh_quote(key + "," + form));
            std::vector<std::string> words;
            for (const PossibleValue* value : values) words.push_back(value->name);
            out += "            " + detail::join(patterns, "|") + ")\n";
            out += "                COMPREPLY=( $(compgen -W " + sh_quote(detail::join(words, " ")) +
                   " -- \"${cur}\") )\n";
            out += "                ;;\n";
        }
    }
    out += "        esac\n";
    out += "        return 0\n";
    out += "    fi\n\n";

    // Otherwise the candidates are the reached command's option forms, the listed values of its
    // positionals (only where it has no subcommands) and its visible subcommands.
    out += "    case \"${cmd}\" in\n";
    for (const Node& node : all) {
        std::vector<std::string> words;
        for (const Arg* arg : options(*node.command)) {
            for (const std::string& form : forms(*arg)) words.push_back(form);
        }
        for (const Arg* arg : positionals(*node.command)) {
            for (const PossibleValue* value : shown_values(*arg)) words.push_back(value->name);
        }
        for (const Command* sub : detail::visible_subcommands(*node.command)) words.push_back(sub->name());
        out += "        " + sh_quote(detail::join(node.names, "__")) + ")\n";
        out += "            opts=" + sh_quote(detail::join(words, " ")) + "\n";
        out += "            ;;\n";
    }
    out += "        *)\n";
    out += "            opts=\"\"\n";
    out += "            ;;\n";
    out += "    esac\n";
    out += "    COMPREPLY=( $(compgen -W \"${opts}\" -- \"${cur}\") )\n";
    out += "    return 0\n";
    out += "}\n\n";
    // The `nosort` option, which keeps the candidate order, is used only on bash 4.4 and later.
    out +=
        "if [[ \"${BASH_VERSINFO[0]}\" -eq 4 && \"${BASH_VERSINFO[1]}\" -ge 4 || \"${BASH_VERSINFO[0]}\" -gt 4 ]]; "
        "then\n";
    out += "    complete -F " + function + " -o nosort -o bashdefault -o default " + name + "\n";
    out += "else\n";
    out += "    complete -F " + function + " -o bashdefault -o default " + name + "\n";
    out += "fi\n";
    return out;
}

// ---------------------------------------------------------------------------------------------------------------
// zsh

// Text inside an _arguments spec: brackets and colons escaped for _arguments, quotes for the shell.
std::string zsh_escape(std::string_view text) {
    // Backslash, brackets and colon are escaped for `_arguments`, '$' and the backtick against
    // expansion, and the single quote is closed, escaped and reopened because the spec sits in
    // single quotes.
    std::string out;
    for (char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\'':
                out += "'\\''";
                break;
            case '[':
                out += "\\[";
                break;
            case ']':
                out += "\\]";
                break;
            case ':':
                out += "\\:";
                break;
            case '$':
                out += "\\$";
                break;
            case '`':
                out += "\\`";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Value action: the possible values, or the default completion.
std::string zsh_action(const Arg& arg) {
    const auto values = shown_values(arg);
    if (values.empty()) return "_default";
    std::vector<std::string> words;
    for (const PossibleValue* value : values) {
        std::string word;
        for (char c : value->name) {
            if (c == ' ' || c == '(' || c == ')' || c == '\\' || c == ':') word += '\\';
            word += c == '\'' ? std::string("'\\''") : std::string(1, c);
        }
        words.push_back(word);
    }
    return "(" + detail::join(words, " ") + ")";
}

// A value-taking long form gets "=" and a short form "+", so `_arguments` accepts the value in the
// same word or the next. For `threads` with `-t` the spec is '(-t
// --threads)'{-t+,--threads=}'[Number of threads]:THREADS:_default', the braces expanded by zsh
// into one spec per form.
std::string zsh_option_spec(const Arg& arg) {
    const std::vector<std::string> typed = forms(arg);
    std::vector<std::string> variants;
    for (const std::string& form : typed) {
        std::string variant = form;
        if (arg.takes_value()) variant += form.starts_with("--") ? "=" : "+";
        variants.push_back(variant);
    }
    std::string prefix;
    // A repeatable option is marked '*'; otherwise an option with two forms excludes both once
    // either is typed. A single-form option gets no prefix.
    if (arg.multiple()) {
        prefix = "'*'";
    } else if (typed.size() > 1) {
        prefix = "'(" + detail::join(typed, " ") + ")'";
    }
    std::string spec = prefix + (variants.size() > 1 ? "{" + detail::join(variants, ",") + "}" : variants.front());
    spec += "'[" + zsh_escape(description(arg)) + "]";
    if (arg.takes_value()) spec += ":" + zsh_escape(arg.value_name()) + ":" + zsh_action(arg);
    spec += "'";
    return spec;
}

// A multi-value positional uses "*:", a required one ":", an optional one "::"; the description
// follows " -- " in the message.
std::string zsh_positional_spec(const Arg& arg) {
    std::string spec = "'";
    if (arg.max_values() > 1) {
        spec += "*:";
    } else {
        spec += arg.required() ? ":" : "::";
    }
    spec += zsh_escape(arg.value_name());
    if (!arg.help().empty()) spec += " -- " + zsh_escape(description(arg));
    spec += ":" + zsh_action(arg) + "'";
    return spec;
}

// Emits one function per node, named by its path, e.g. `_meltova__call-reads`; a node with
// subcommands calls the child's function for the subcommand word.
std::string zsh_script(const Command& root) {
    const std::vector<Node> all = nodes(root);
    std::string out = "#compdef " + root.name() + "\n\n";
    for (const Node& node : all) {
        const Command& command = *node.command;
        const std::string function = "_" + detail::join(node.names, "__");
        std::vector<std::string> specs;
        for (const Arg* arg : options(command)) specs.push_back(zsh_option_spec(*arg));
        for (const Arg* arg : positionals(command)) specs.push_back(zsh_positional_spec(*arg));
        const bool has_subcommands = !command.subcommands().empty();
        if (has_subcommands) {
            // `->command` completes the subcommand name; `*::` hands the remaining words to the
            // state with `words[1]` set to the subcommand.
            specs.push_back("': :->command'");
            specs.push_back("'*:: :->argument'");
        }

        out += function + "() {\n";
        // A command with no options, positionals or subcommands only prints a message.
        if (specs.empty()) {
            out += "    _message 'no more arguments'\n";
            out += "}\n\n";
            continue;
        }
        out += "    local curcontext=\"$curcontext\" state state_descr line ret=1\n";
        out += "    local -A opt_args\n";
        // `-s` lets single-letter options be stacked, `-S` ends options at "--", and `-C` lets the
        // states update `curcontext`.
        out += "    _arguments -s -S -C : \\\n";
        for (const std::string& spec : specs) out += "        " + spec + " \\\n";
        out += "        && ret=0\n";
        if (has_subcommands) {
            out += "    case $state in\n";
            out += "        (command)\n";
            out += "            local -a commands\n";
            out += "            commands=(\n";
            for (const Command* sub : detail::visible_subcommands(command)) {
                // `_describe` splits entries at the first unescaped colon into name and
                // description, so colons and backslashes in the name are escaped.
                std::string entry = replace_all(replace_all(sub->name(), "\\", "\\\\"), ":", "\\:");
                if (!sub->about().empty()) entry += ":" + replace_all(description(*sub), "\\", "\\\\");
                out += "                " + sh_quote(entry) + "\n";
            }
            out += "            )\n";
            out += "            _describe -t commands " + sh_quote(detail::join(node.names, " ") + " command") +
                   " commands && ret=0\n";
            out += "            ;;\n";
            out += "        (argument)\n";
            // Drops the last two fields of the context and adds the path and subcommand name.
            out += "            curcontext=\"${curcontext%:*:*}:" + detail::join(node.names, "-") + "-${words[1]}:\"\n";
            out += "            case ${words[1]} in\n";
            // Hidden subcommands still get a case here, so they complete once typed even though
            // they are not listed.
            for (const Command& sub : command.subcommands()) {
                out += "                (" + sub.name() + ")\n";
                out += "                    " + function + "__" + sub.name() + " && ret=0\n";
                out += "                    ;;\n";
            }
            out += "            esac\n";
            out += "            ;;\n";
            out += "    esac\n";
        }
        out += "    return ret\n";
        out += "}\n\n";
    }
    // When the file is autoloaded the function runs at once; when sourced it registers itself with
    // `compdef`.
    const std::string main_function = "_" + root.name();
    out += "if [ \"$funcstack[1]\" = \"" + main_function + "\" ]; then\n";
    out += "    " + main_function + " \"$@\"\n";
    out += "else\n";
    out += "    compdef " + main_function + " " + root.name() + "\n";
    out += "fi\n";
    return out;
}

// ---------------------------------------------------------------------------------------------------------------
// fish

std::string fish_quote(std::string_view text) {
    // Backslashes are escaped before quotes so the added backslashes are not doubled.
    return "'" + replace_all(replace_all(text, "\\", "\\\\"), "'", "\\'") + "'";
}

// The walker recomputes the current command on every completion; `commandline -opc` gives the
// tokens before the cursor and the program name is removed first.
std::string fish_script(const Command& root) {
    const std::vector<Node> all = nodes(root);
    const std::string name = root.name();
    const std::string walker = "__fish_" + name + "_command";
    const std::string at = "__fish_" + name + "_at";
    std::string out;
    out += "# The command that the words before the cursor select, as its names joined by \"__\".\n";
    out += "function " + walker + "\n";
    out += "    set -l command " + fish_quote(name) + "\n";
    out += "    set -l skip 0\n";
    out += "    set -l words (commandline -opc)\n";
    out += "    set -e words[1]\n";
    out += "    for word in $words\n";
    out += "        if test $skip -eq 1\n";
    out += "            set skip 0\n";
    out += "            continue\n";
    out += "        end\n";
    out += "        switch \"$command,$word\"\n";
    for (const Node& node : all) {
        const std::string key = detail::join(node.names, "__");
        for (const Command& sub : node.command->subcommands()) {
            out += "            case " + fish_quote(key + "," + sub.name()) + "\n";
            out += "                set command " + fish_quote(key + "__" + sub.name()) + "\n";
        }
        std::vector<std::string> patterns;
        for (const Arg* arg : options(*node.command)) {
            if (!arg->takes_value()) continue;
            for (const std::string& form : forms(*arg)) patterns.push_back(fish_quote(key + "," + form));
        }
        if (!patterns.empty()) {
            out += "            case " + detail::join(patterns, " ") + "\n";
            out += "                set skip 1\n";
        }
    }
    out += "        end\n";
    out += "    end\n";
    out += "    echo $command\n";
    out += "end\n\n";
    out += "function " + at + "\n";
    // Every `complete` line below is conditioned on this test, so only the reached command's
    // completions apply.
    out += "    test (" + walker + ") = $argv[1]\n";
    out += "end\n\n";

    for (const Node& node : all) {
        const std::string prefix =
            "complete -c " + name + " -n " + fish_quote(at + " " + detail::join(node.names, "__")) + " ";
        // A positional without listed values allows file names; when no positional does, `-f`
        // turns file completion off for this command.
        bool takes_files = false;
        for (const Arg* arg : positionals(*node.command)) {
            const auto values = shown_values(*arg);
            if (values.empty()) takes_files = true;
            for (const PossibleValue* value : values) {
                const std::string text = value->help.empty() ? description(*arg) : value->help;
                out += prefix + "-f -a " + fish_quote(value->name);
                if (!text.empty()) out += " -d " + fish_quote(text);
                out += "\n";
            }
        }
        if (!takes_files) out += prefix + "-f\n";
        for (const Arg* arg : options(*node.command)) {
            std::string line = prefix;
            if (arg->short_name() != '\0') line += "-s " + std::string(1, arg->short_name()) + " ";
            if (!arg->long_name().empty()) line += "-l " + arg->long_name() + " ";
            if (arg->takes_value()) {
                const auto values = shown_values(*arg);
                if (values.empty()) {
                    // `-r -F`: the option needs a value and files are offered for it; `-x` below
                    // needs a value but offers only the listed ones.
                    line += "-r -F ";
                } else {
                    std::vector<std::string> names;
                    for (const PossibleValue* value : values) names.push_back(value->name);
                    line += "-x -a " + fish_quote(detail::join(names, " ")) + " ";
                }
            }
            if (!description(*arg).empty()) line += "-d " + fish_quote(description(*arg));
            while (line.ends_with(' ')) line.pop_back();
            out += line + "\n";
        }
        for (const Command* sub : detail::visible_subcommands(*node.command)) {
            out += prefix + "-f -a " + fish_quote(sub->name());
            if (!sub->about().empty()) out += " -d " + fish_quote(description(*sub));
            out += "\n";
        }
    }
    return out;
}

// ---------------------------------------------------------------------------------------------------------------
// elvish

std::string elvish_quote(std::string_view text) { return "'" + replace_all(text, "'", "''") + "'"; }

// `transitions` maps each path plus subcommand to the child's path, and `option-values` maps each
// path plus value-taking option form to its listed values, possibly none.
std::string elvish_script(const Command& root) {
    const std::vector<Node> all = nodes(root);
    std::string out;
    out += "set edit:completion:arg-completer[" + root.name() + "] = {|@words|\n";
    out += "    fn cand {|text desc|\n";
    out += "        edit:complex-candidate $text &display=$text' -- '$desc\n";
    out += "    }\n";

    std::vector<std::string> transitions;
    std::vector<std::string> option_values;
    for (const Node& node : all) {
        const std::string key = detail::join(node.names, ";");
        for (const Command& sub : node.command->subcommands()) {
            transitions.push_back(elvish_quote(key + ";" + sub.name()) + "=" + elvish_quote(key + ";" + sub.name()));
        }
        for (const Arg* arg : options(*node.command)) {
            if (!arg->takes_value()) continue;
            std::vector<std::string> values;
            for (const PossibleValue* value : shown_values(*arg)) values.push_back(elvish_quote(value->name));
            for (const std::string& form : forms(*arg)) {
                option_values.push_back(elvish_quote(key + ";" + form) + "=[" + detail::join(values, " ") + "]");
            }
        }
    }
    // Elvish writes an empty map as `[&]`, which a list of entries cannot produce.
    const auto write_map = [&out](std::string_view variable, const std::vector<std::string>& entries) {
        if (entries.empty()) {
            out += "    var " + std::string(variable) + " = [&]\n";
            return;
        }
        out += "    var " + std::string(variable) + " = [\n";
        for (const std::string& entry : entries) out += "        &" + entry + "\n";
        out += "    ]\n";
    };
    write_map("transitions", transitions);
    write_map("option-values", option_values);

    out += "    var command = " + elvish_quote(root.name()) + "\n";
    out += "    var pending = ''\n";
    out += "    for word $words[1..-1] {\n";
    out += "        if (!=s $pending '') {\n";
    out += "            set pending = ''\n";
    out += "        } else {\n";
    out += "            var key = $command';'$word\n";
    out += "            if (has-key $transitions $key) {\n";
    out += "                set command = $transitions[$key]\n";
    out += "            } elif (has-key $option-values $key) {\n";
    out += "                set pending = $key\n";
    out += "            }\n";
    out += "        }\n";
    out += "    }\n";
    // A pending option with an empty value list falls back to file-name completion of the last
    // word.
    out += "    if (!=s $pending '') {\n";
    out += "        var values = $option-values[$pending]\n";
    out += "        if (== (count $values) 0) {\n";
    out += "            edit:complete-filename $words[-1]\n";
    out += "        } else {\n";
    out += "            for value $values {\n";
    out += "                edit:complex-candidate $value\n";
    out += "            }\n";
    out += "        }\n";
    out += "    } else {\n";
    out += "        var completions = [\n";
    for (const Node& node : all) {
        out += "            &" + elvish_quote(detail::join(node.names, ";")) + "={\n";
        const auto candidate = [&out](std::string_view text, const std::string& desc) {
            if (desc.empty()) {
                out += "                edit:complex-candidate " + elvish_quote(text) + "\n";
            } else {
                out += "                cand " + elvish_quote(text) + " " + elvish_quote(desc) + "\n";
            }
        };
        for (const Arg* arg : options(*node.command)) {
            for (const std::string& form : forms(*arg)) candidate(form, description(*arg));
        }
        for (const Arg* arg : positionals(*node.command)) {
            for (const PossibleValue* value : shown_values(*arg)) candidate(value->name, value->help);
        }
        for (const Command* sub : detail::visible_subcommands(*node.command)) candidate(sub->name(), description(*sub));
        // Ends with the block header only when no candidate was written, and an empty block gets
        // `nop` as its body.
        if (out.ends_with("={\n")) out += "                nop\n";
        out += "            }\n";
    }
    out += "        ]\n";
    out += "        if (has-key $completions $command) {\n";
    out += "            $completions[$command]\n";
    out += "        }\n";
    out += "    }\n";
    out += "}\n";
    return out;
}

// ---------------------------------------------------------------------------------------------------------------
// nushell

std::string nu_quote(std::string_view text) {
    return "\"" + replace_all(replace_all(text, "\\", "\\\\"), "\"", "\\\"") + "\"";
}

// "max-read" becomes "max_read"; the parameter names use '_' while the flags keep their long
// names.
std::string nu_identifier(std::string_view text) {
    std::string out(text);
    std::replace(out.begin(), out.end(), '-', '_');
    return out;
}

// Only shown commands are declared. Each argument with listed values gets a helper `def` written
// just before its extern, and the parameter refers to it with '@'.
std::string nushell_script(const Command& root) {
    const std::vector<Node> all = nodes(root);
    std::string out = "module completions {\n\n";
    for (const Node& node : all) {
        if (!node.shown) continue;
        const std::string command_name = detail::join(node.names, " ");
        std::vector<std::string> params;
        const auto completer = [&](const Arg& arg) -> std::string {
            const auto values = shown_values(arg);
            if (values.empty()) return "";
            const std::string function = "nu-complete " + command_name + " " + arg.id();
            std::vector<std::string> quoted;
            for (const PossibleValue* value : values) quoted.push_back(nu_quote(value->name));
            out += "  def " + nu_quote(function) + " [] {\n";
            out += "    [ " + detail::join(quoted, " ") + " ]\n";
            out += "  }\n\n";
            return "@" + nu_quote(function);
        };
        for (const Arg* arg : positionals(*node.command)) {
            std::string param;
            if (arg->max_values() > 1) {
                param = "..." + nu_identifier(arg->id()) + ": string";
            } else {
                // An optional single positional is marked '?'; a multi-value one becomes a rest
                // parameter.
                param = nu_identifier(arg->id()) + (arg->required() ? "" : "?") + ": string";
            }
            param += completer(*arg);
            if (!description(*arg).empty()) param += "  # " + description(*arg);
            params.push_back(param);
        }
        for (const Arg* arg : options(*node.command)) {
            std::string param;
            if (!arg->long_name().empty()) {
                param = "--" + arg->long_name();
                if (arg->short_name() != '\0') param += "(-" + std::string(1, arg->short_name()) + ")";
            } else {
                // An option with no long form is declared by its short name alone.
                param = "-" + std::string(1, arg->short_name());
            }
            if (arg->takes_value()) param += ": string" + completer(*arg);
            if (!description(*arg).empty()) param += "  # " + description(*arg);
            params.push_back(param);
        }
        if (!node.command->about().empty()) out += "  # " + description(*node.command) + "\n";
        out += "  export extern " + nu_quote(command_name) + " [\n";
        for (const std::string& param : params) out += "    " + param + "\n";
        out += "  ]\n\n";
    }
    out += "}\n\n";
    out += "export use completions *\n";
    return out;
}

// ---------------------------------------------------------------------------------------------------------------
// PowerShell

// Single-quoted PowerShell string. PowerShell also ends a string at the typographic single quotes (U+2018 to
// U+201B), so every quote character is doubled.
std::string ps_quote(std::string_view text) {
    // Each ASCII single quote is doubled. A three-byte UTF-8 sequence for U+2018 to U+201B is
    // appended twice and the index skips its other two bytes.
    std::string out = "'";
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\'') {
            out += "''";
            continue;
        }
        const std::string_view rest = text.substr(i);
        if (rest.size() >= 3 && rest.starts_with("\xE2\x80") && static_cast<unsigned char>(rest[2]) >= 0x98 &&
            static_cast<unsigned char>(rest[2]) <= 0x9B) {
            out.append(rest.substr(0, 3)).append(rest.substr(0, 3));
            i += 2;
            continue;
        }
        out += text[i];
    }
    return out + "'";
}

// The dictionaries use an ordinal comparer so keys are case-sensitive.
std::string powershell_script(const Command& root) {
    const std::vector<Node> all = nodes(root);
    std::string out;
    out += "using namespace System.Management.Automation\n";
    out += "using namespace System.Management.Automation.Language\n\n";
    out += "Register-ArgumentCompleter -Native -CommandName " + ps_quote(root.name()) + " -ScriptBlock {\n";
    out += "    param($wordToComplete, $commandAst, $cursorPosition)\n\n";
    out +=
        "    $transitions = [System.Collections.Generic.Dictionary[string, string]]::new("
        "[System.StringComparer]::Ordinal)\n";
    out +=
        "    $optionValues = [System.Collections.Generic.Dictionary[string, string[]]]::new("
        "[System.StringComparer]::Ordinal)\n";
    for (const Node& node : all) {
        const std::string key = detail::join(node.names, ";");
        for (const Command& sub : node.command->subcommands()) {
            out += "    $transitions[" + ps_quote(key + ";" + sub.name()) + "] = " + ps_quote(key + ";" + sub.name()) +
                   "\n";
        }
        for (const Arg* arg : options(*node.command)) {
            if (!arg->takes_value()) continue;
            std::vector<std::string> values;
            for (const PossibleValue* value : shown_values(*arg)) values.push_back(ps_quote(value->name));
            for (const std::string& form : forms(*arg)) {
                out +=
                    "    $optionValues[" + ps_quote(key + ";" + form) + "] = @(" + detail::join(values, ", ") + ")\n";
            }
        }
    }
    out += "\n";
    out += "    $command = " + ps_quote(root.name()) + "\n";
    out += "    $pending = ''\n";
    out += "    $elements = $commandAst.CommandElements\n";
    out += "    for ($i = 1; $i -lt $elements.Count; $i++) {\n";
    out += "        $element = $elements[$i]\n";
    // The walk stops at the element that reaches the cursor, which is the word being completed.
    out += "        if ($element.Extent.EndOffset -ge $cursorPosition) {\n";
    out += "            break\n";
    out += "        }\n";
    out += "        $word = $element.Extent.Text\n";
    // A bare or quoted string constant is used by its value, without quotes.
    out += "        if ($element -is [StringConstantExpressionAst]) {\n";
    out += "            $word = $element.Value\n";
    out += "        }\n";
    out += "        if ($pending -ne '') {\n";
    out += "            $pending = ''\n";
    out += "            continue\n";
    out += "        }\n";
    out += "        $key = $command + ';' + $word\n";
    out += "        if ($transitions.ContainsKey($key)) {\n";
    out += "            $command = $transitions[$key]\n";
    out += "        } elseif ($optionValues.ContainsKey($key)) {\n";
    out += "            $pending = $key\n";
    out += "        }\n";
    out += "    }\n\n";
    out += "    if ($pending -ne '') {\n";
    out += "        $completions = @($optionValues[$pending] | ForEach-Object {\n";
    out += "            [CompletionResult]::new($_, $_, [CompletionResultType]::ParameterValue, $_)\n";
    out += "        })\n";
    out += "    } else {\n";
    out += "        $completions = @(switch -CaseSensitive ($command) {\n";
    for (const Node& node : all) {
        out += "            " + ps_quote(detail::join(node.names, ";")) + " {\n";
        const auto result = [&out](std::string_view text, std::string_view kind, const std::string& desc) {
            out += "                [CompletionResult]::new(" + ps_quote(text) + ", " + ps_quote(text) +
                   ", [CompletionResultType]::" + std::string(kind) + ", " + ps_quote(desc.empty() ? text : desc) +
                   ")\n";
        };
        for (const Arg* arg : options(*node.command)) {
            for (const std::string& form : forms(*arg)) result(form, "ParameterName", description(*arg));
        }
        for (const Arg* arg : positionals(*node.command)) {
            for (const PossibleValue* value : shown_values(*arg)) {
                result(value->name, "ParameterValue", value->help.empty() ? description(*arg) : value->help);
            }
        }
        for (const Command* sub : detail::visible_subcommands(*node.command)) {
            result(sub->name(), "ParameterValue", description(*sub));
        }
        // The paths are distinct, so at most one case matches and `break` ends the switch.
        out += "                break\n";
        out += "            }\n";
    }
    out += "        })\n";
    out += "    }\n\n";
    // Only candidates starting with the typed word, compared case-sensitively, are returned.
    out += "    $completions.Where{ $_.CompletionText -clike \"$wordToComplete*\" }\n";
    out += "}\n";
    return out;
}

}  // namespace

// A `Shell` value is the position of its name in `kShellNames`; `shell_from_name` relies on the
// same order.
std::string_view shell_name(Shell shell) { return kShellNames[static_cast<std::size_t>(shell)]; }

// Exact, case-sensitive match; an unknown name gives nothing.
std::optional<Shell> shell_from_name(std::string_view name) {
    for (std::size_t i = 0; i < kShellNames.size(); ++i) {
        if (kShellNames[i] == name) return static_cast<Shell>(i);
    }
    return std::nullopt;
}

// Generators work on the expanded local copy, never on `root` itself; a value outside the listed
// shells gives an empty script.
std::string render_completions(const Command& root, Shell shell) {
    const Command expanded = detail::expand(root);
    switch (shell) {
        case Shell::Bash:
            return bash_script(expanded);
        case Shell::Elvish:
            return elvish_script(expanded);
        case Shell::Fish:
            return fish_script(expanded);
        case Shell::Nushell:
            return nushell_script(expanded);
        case Shell::PowerShell:
            return powershell_script(expanded);
        case Shell::Zsh:
            return zsh_script(expanded);
    }
    return {};
}

}  // namespace meltova::cli
