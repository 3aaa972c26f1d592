/*
 * Checks the shell completion scripts that render_completions builds for the shared test tree and
 * for a tree whose texts need escaping. Bash, zsh and fish scripts are written to files and passed
 * to the real shells to syntax-check them. The bash and fish scripts are also driven with typed
 * command lines so the offered candidates can be compared. The Elvish, Nushell, PowerShell and zsh
 * output is searched for expected fragments. The Elvish and PowerShell scripts, and the Nushell
 * script for tool(), also go through a bracket-balance check that skips quoted text.
 */
#include "cli/completions.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell_runner.hpp"
#include "test_tree.hpp"

namespace meltova::cli {
namespace {

using testing::run_command;
using testing::tool;
using testing::write_file;

// Texts that need escaping in every shell.
Command awkward() {
    // Each piece of this one text trips a different quoting rule: apostrophe, brackets, colon,
    // dollar, backtick, double quotes, backslash, non-ASCII bytes, parentheses and hash. Reusing
    // it for every about and help string makes every place a script embeds text see all of them.
    const std::string text = "It's [a] test: $HOME `x` \"q\" back\\slash \xE2\x80\x98typographic\xE2\x80\x99 (p) #c";
    Command root("awk");
    root.about(text).arg(Arg::flag("flag").short_name('f').help(text));
    // The colon in the subcommand name checks that command names, not only help texts, are
    // escaped.
    Command sub("sub:cmd");
    // The possible values hold a space, an apostrophe and a colon. rest takes zero to unbounded
    // values, which the Nushell test expects as a rest parameter, while file is expected as an
    // optional one.
    sub.about(text)
        .arg(Arg::option("choice").possible_values({"a b", "it's", "x:y"}).help(text))
        .arg(Arg::positional("file").help(text))
        .arg(Arg::positional("rest").num_values(0, Arg::kUnbounded).help(text));
    root.subcommand(std::move(sub));
    return root;
}

// Pairs a shell with a command line that parses a script without running it; the test appends the
// script path in single quotes.
struct SyntaxCheck {
    Shell shell;
    const char* command;  // checks the file given as "$0"-style last argument
};

// For each of the two trees and three shells, writes the script to a file named after the root and
// the shell and runs the no-execute check on it. A nonzero status fails the test and prints the
// shell, the root and the shell's output.
TEST(Completions, ScriptsAreValidForTheirShells) {
    const std::vector<SyntaxCheck> checks = {
        {Shell::Bash, "bash -n"}, {Shell::Zsh, "zsh -n"}, {Shell::Fish, "fish --no-execute"}};
    for (const Command& root : {tool(), awkward()}) {
        for (const SyntaxCheck& check : checks) {
            const auto path = write_file(root.name() + "." + std::string(shell_name(check.shell)),
                                         render_completions(root, check.shell));
            const auto run = run_command(std::string(check.command) + " '" + path.string() + "'");
            EXPECT_EQ(run.status, 0) << shell_name(check.shell) << " " << root.name() << ":\n" << run.output;
        }
    }
}

// Completes `words` (the last one is being typed) with the bash script; returns the candidates.
std::string bash_complete(const std::filesystem::path& script, const std::string& words) {
    // The harness sources the script and then sets up the state bash gives a completion function:
    // COMP_WORDS from the harness's own arguments, with COMP_CWORD as the last index. It then
    // calls _tool directly and prints COMPREPLY joined by spaces. For "tool g", COMP_WORDS is
    // (tool g) and COMP_CWORD is 1.
    const auto harness = write_file("harness.bash", "source '" + script.string() +
                                                        "'\n"
                                                        "COMP_WORDS=(\"$@\")\n"
                                                        "COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 ))\n"
                                                        "_tool\n"
                                                        "echo \"${COMPREPLY[*]}\"\n");
    // words is spliced into the shell line as written, so callers write '' to pass an empty word
    // being typed.
    const auto run = run_command("bash '" + harness.string() + "' " + words);
    EXPECT_EQ(run.status, 0) << run.output;
    // Keeps only the text before the first newline, which is the echoed COMPREPLY.
    return run.output.substr(0, run.output.find('\n'));
}

// Bash candidates come in the order the script emits them, options before subcommands, so the
// expected strings are not sorted.
TEST(Completions, BashOffersSubcommandsOptionsAndValues) {
    const auto script = write_file("tool.bash", render_completions(tool(), Shell::Bash));
    // The global -v and the built-in -h and -V come before the subcommands, and the hidden secret
    // is not listed.
    EXPECT_EQ(bash_complete(script, "tool ''"), "-v --verbose -h --help -V --version run group help");
    EXPECT_EQ(bash_complete(script, "tool g"), "group");
    // Under group, -V/--version is no longer offered and the hidden b is left out, but the global
    // -v still is.
    EXPECT_EQ(bash_complete(script, "tool -v group ''"), "-v --verbose -h --help a help");
    EXPECT_EQ(bash_complete(script, "tool run --m"), "--mode");
    EXPECT_EQ(bash_complete(script, "tool run --mode ''"), "fast slow");
    EXPECT_EQ(bash_complete(script, "tool run -m s"), "slow");
    // A value that is not a known word is left to the shell's file completion.
    EXPECT_EQ(bash_complete(script, "tool run --output ''"), "");
    // The value of an option is not mistaken for a subcommand.
    EXPECT_EQ(bash_complete(script, "tool run --output group --m"), "--mode");
    // help offers the visible subcommands but not itself or any options.
    EXPECT_EQ(bash_complete(script, "tool help ''"), "run group");
    EXPECT_EQ(bash_complete(script, "tool help group ''"), "a");
    // Although hidden from the top-level list, secret completes normally once typed: its options
    // and its subcommand inner are offered.
    EXPECT_EQ(bash_complete(script, "tool secret ''"), "-v --verbose -h --help inner help");
}

// Runs fish's complete -C on line. cut keeps the candidate before the tab that precedes its
// description, and sort makes the order alphabetical, unlike the bash results.
std::string fish_complete(const std::filesystem::path& script, const std::string& line) {
    const auto run =
        run_command("fish -c 'source \"" + script.string() + "\"; complete -C\"" + line + "\"' | cut -f1 | sort");
    EXPECT_EQ(run.status, 0) << run.output;
    std::string words;
    // Newlines become spaces and the trailing spaces are dropped, so "fast\nslow\n" becomes "fast
    // slow".
    for (char c : run.output) words += c == '\n' ? ' ' : c;
    while (!words.empty() && words.back() == ' ') words.pop_back();
    return words;
}

TEST(Completions, FishOffersSubcommandsOptionsAndValues) {
    const auto script = write_file("tool.fish", render_completions(tool(), Shell::Fish));
    EXPECT_EQ(fish_complete(script, "tool "), "group help run");
    EXPECT_EQ(fish_complete(script, "tool -v group "), "a help");
    EXPECT_EQ(fish_complete(script, "tool run --mode "), "fast slow");
    // group is consumed as the value of --output, so --a still completes among run's options to
    // --all.
    EXPECT_EQ(fish_complete(script, "tool run --output group --a"), "--all");
    EXPECT_EQ(fish_complete(script, "tool help group "), "a");
    // With "--" typed, only long options remain: group's --help and the global --verbose.
    EXPECT_EQ(fish_complete(script, "tool group --"), "--help --verbose");
}

// Brackets and braces outside quoted strings must balance; `quote` is the shell's single-quote character and
// `doubled` tells whether a doubled quote stands for one quote inside a string.
bool balanced(const std::string& script, char quote, bool doubled, bool double_quotes_escape) {
    std::vector<char> stack;
    for (std::size_t i = 0; i < script.size(); ++i) {
        const char c = script[i];
        // A quote opens a string that runs to the next lone quote. With doubled set, two quotes in
        // a row are skipped as one quote, so 'It''s' stays a single string. An unterminated string
        // runs to the end without failing.
        if (c == quote) {
            for (++i; i < script.size(); ++i) {
                if (script[i] != quote) continue;
                if (doubled && i + 1 < script.size() && script[i + 1] == quote) {
                    ++i;
                    continue;
                }
                break;
            }
        } else if (c == '"') {
            for (++i; i < script.size() && script[i] != '"'; ++i) {
                if (double_quotes_escape && script[i] == '\\') ++i;
            }
        } else if (c == '#' && quote == '\'' && !doubled) {
            while (i < script.size() && script[i] != '\n') ++i;
        } else if (c == '(' || c == '[' || c == '{') {
            stack.push_back(c);
        } else if (c == ')' || c == ']' || c == '}') {
            // Each closer must match the most recent unclosed opener, so "([)]" fails at the ')'.
            const char open = c == ')' ? '(' : c == ']' ? '[' : '{';
            if (stack.empty() || stack.back() != open) return false;
            stack.pop_back();
        }
    }
    // Openers still on the stack at the end mean the brackets are unbalanced.
    return stack.empty();
}

TEST(Completions, ElvishScriptHasTheCompleterTablesAndBalancedBrackets) {
    for (const Command& root : {tool(), awkward()}) {
        EXPECT_TRUE(balanced(render_completions(root, Shell::Elvish), '\'', true, false)) << root.name();
    }
    const std::string script = render_completions(tool(), Shell::Elvish);
    // Expects the completer hook and a transition entry keyed by the ;-joined command path. It
    // also expects the value lists, empty for --output, the cand lines for group's subcommand and
    // the global flag, and the fallback to filename completion.
    for (const char* line :
         {"set edit:completion:arg-completer[tool] = {|@words|\n", "        &'tool;run'='tool;run'\n",
          "        &'tool;run;--mode'=['fast' 'slow']\n", "        &'tool;run;--output'=[]\n",
          "            &'tool;group'={\n", "                cand 'a' 'First'\n",
          "                cand '--verbose' 'More logging'\n", "            edit:complete-filename $words[-1]\n"}) {
        EXPECT_NE(script.find(line), std::string::npos) << line;
    }
    // group's hidden subcommand b gets no cand line.
    EXPECT_EQ(script.find("cand 'b'"), std::string::npos);
    // Inside Elvish single quotes the apostrophe of the help text is written twice.
    EXPECT_NE(render_completions(awkward(), Shell::Elvish).find("cand '--choice' 'It''s [a] test"), std::string::npos);
}

TEST(Completions, NushellScriptDeclaresVisibleCommandsWithTypedFlags) {
    const std::string script = render_completions(tool(), Shell::Nushell);
    // Passing '\0' as the quote turns off single-quote handling, so only double-quoted strings
    // with backslash escapes are skipped.
    EXPECT_TRUE(balanced(script, '\0', false, true));
    for (const char* part :
         {"module completions {\n", "  def \"nu-complete tool run mode\" [] {\n    [ \"fast\" \"slow\" ]\n  }\n",
          "  # Run it\n  export extern \"tool run\" [\n    input: string  # Input file\n",
          "    --threads(-t): string  # Number of threads\n",
          "    --mode(-m): string@\"nu-complete tool run mode\"  # Mode\n", "    --all  # Everything\n",
          "    --verbose(-v)  # More logging\n", "  export extern \"tool group a\" [\n",
          "export use completions *\n"}) {
        EXPECT_NE(script.find(part), std::string::npos) << part;
    }
    // Hidden commands, and the subcommands under a hidden command, get no extern.
    for (const char* absent : {"\"tool group b\"", "\"tool secret\"", "\"tool secret inner\""}) {
        EXPECT_EQ(script.find(absent), std::string::npos) << absent;
    }
    // The colon stays in the extern name, the value it's appears inside double quotes, rest
    // becomes a rest parameter and file an optional one.
    const std::string awkward_script = render_completions(awkward(), Shell::Nushell);
    EXPECT_NE(awkward_script.find("export extern \"awk sub:cmd\""), std::string::npos);
    EXPECT_NE(awkward_script.find("\"it's\""), std::string::npos);
    EXPECT_NE(awkward_script.find("...rest: string"), std::string::npos);
    EXPECT_NE(awkward_script.find("file?: string"), std::string::npos);
}

TEST(Completions, PowerShellScriptMatchesCaseSensitivelyAndQuotesSafely) {
    for (const Command& root : {tool(), awkward()}) {
        EXPECT_TRUE(balanced(render_completions(root, Shell::PowerShell), '\'', true, false)) << root.name();
    }
    const std::string script = render_completions(tool(), Shell::PowerShell);
    // The Ordinal comparer, the -CaseSensitive switch and -clike keep -v and -V apart. Value
    // tables are keyed by both short and long forms, as tool;run;-m shows.
    for (const char* part :
         {"Register-ArgumentCompleter -Native -CommandName 'tool' -ScriptBlock {\n",
          "[System.Collections.Generic.Dictionary[string, string]]::new([System.StringComparer]::Ordinal)",
          "    $transitions['tool;group'] = 'tool;group'\n", "    $optionValues['tool;run;-m'] = @('fast', 'slow')\n",
          "    $optionValues['tool;run;--output'] = @()\n", "switch -CaseSensitive ($command)",
          "                [CompletionResult]::new('-V', '-V', [CompletionResultType]::ParameterName, 'Print "
          "version')\n",
          "-clike \"$wordToComplete*\""}) {
        EXPECT_NE(script.find(part), std::string::npos) << part;
    }
    const std::string awkward_script = render_completions(awkward(), Shell::PowerShell);
    // Within the single-quoted help text the apostrophe is doubled, and so is each multibyte
    // sequence around typographic, while $, backtick and double quotes stay as they are.
    EXPECT_NE(awkward_script.find("'It''s [a] test: $HOME `x` \"q\" back\\slash \xE2\x80\x98\xE2\x80\x98typographic"
                                  "\xE2\x80\x99\xE2\x80\x99 (p) #c'"),
              std::string::npos);
}

TEST(Completions, ZshScriptDescribesOptionsAndSubcommands) {
    const std::string script = render_completions(tool(), Shell::Zsh);
    // Each option spec gives its exclusion group, its short+ and long= forms, its help in
    // brackets, then a value name and action: the choice list for --mode and _default otherwise.
    // The repeatable --region uses '*' in place of an exclusion group.
    for (const char* part :
         {"#compdef tool\n", "'(-t --threads)'{-t+,--threads=}'[Number of threads]:THREADS:_default'",
          "'(-m --mode)'{-m+,--mode=}'[Mode]:MODE:(fast slow)'",
          "'*'{-l+,--region=}'[Regions (repeatable)]:REGION:_default'", "':INPUT -- Input file:_default'",
          "                'a:First'\n", "    compdef _tool tool\n"}) {
        EXPECT_NE(script.find(part), std::string::npos) << part;
    }
    // group's hidden subcommand b is not described.
    EXPECT_EQ(script.find("'b:Hidden second'"), std::string::npos);
}

TEST(Completions, ShellNamesRoundTrip) {
    // Every name in kShellNames must parse and print back unchanged. Unknown names, and known
    // names in different case, give no value.
    for (std::string_view name : kShellNames) EXPECT_EQ(shell_name(shell_from_name(name).value()), name);
    EXPECT_FALSE(shell_from_name("tcsh").has_value());
    EXPECT_FALSE(shell_from_name("Bash").has_value());
}

}  // namespace
}  // namespace meltova::cli
