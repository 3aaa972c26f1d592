/*
 * Checks the help, version, error and Markdown text rendered from the shared test tree, either as
 * whole strings or by searching for fragments. The help helper renders a subcommand path in short
 * or long style with an environment lookup that by default finds nothing. listed_commands picks
 * the subcommand names out of a rendered help, so visibility can be checked without the full text.
 */
#include "cli/help.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/markdown.hpp"
#include "test_tree.hpp"

namespace meltova::cli {
namespace {

using testing::tool;

// This lookup finds no variable, so env notes show no value.
std::optional<std::string> no_env(const std::string&) { return std::nullopt; }

std::string help(std::vector<std::string> path, HelpStyle style, const EnvLookup& env = no_env) {
    auto text = render_help(tool(), path, style, env);
    // render_help gives no value for an unknown path; this records a failure and falls back to an
    // empty string.
    EXPECT_TRUE(text.has_value());
    return text.value_or("");
}

// The names listed under "Commands:".
std::vector<std::string> listed_commands(const std::string& text) {
    std::vector<std::string> names;
    const std::size_t start = text.find("\nCommands:\n");
    if (start == std::string::npos) return names;
    // 11 is the length of "\nCommands:\n", so at lands on the first listed line.
    std::size_t at = start + 11;
    // Each entry starts with two spaces, and the blank line ending the section stops the loop. A
    // name runs to the next space or newline, so "  run    Run it" yields "run".
    while (at < text.size() && text.compare(at, 2, "  ") == 0) {
        const std::size_t end = text.find_first_of(" \n", at + 2);
        names.push_back(text.substr(at + 2, end - at - 2));
        at = text.find('\n', at) + 1;
    }
    return names;
}

TEST(Help, ShortHelpShowsAboutAndOneLinePerArgument) {
    // Short help shows the about line and one line per entry, with descriptions aligned to the
    // longest name in each section.
    EXPECT_EQ(help({}, HelpStyle::Short),
              "A tool\n"
              "\n"
              "Usage: tool [OPTIONS] <COMMAND>\n"
              "\n"
              "Commands:\n"
              "  run    Run it\n"
              "  group  Group of commands\n"
              "  help   Print this message or the help of the given subcommand(s)\n"
              "\n"
              "Options:\n"
              "  -v, --verbose  More logging\n"
              "  -h, --help     Print help (see more with '--help')\n"
              "  -V, --version  Print version\n");
}

TEST(Help, LongHelpShowsLongAboutAndLongHelpTexts) {
    // Long help gives each description its own indented line and adds the long help text as a
    // further paragraph.
    EXPECT_EQ(help({}, HelpStyle::Long),
              "A tool.\n"
              "\n"
              "More about it.\n"
              "\n"
              "Usage: tool [OPTIONS] <COMMAND>\n"
              "\n"
              "Commands:\n"
              "  run    Run it\n"
              "  group  Group of commands\n"
              "  help   Print this message or the help of the given subcommand(s)\n"
              "\n"
              "Options:\n"
              "  -v, --verbose\n"
              "          More logging\n"
              "\n"
              "          Use TOOL_LOG for finer control.\n"
              "\n"
              "  -h, --help\n"
              "          Print help (see a summary with '-h')\n"
              "\n"
              "  -V, --version\n"
              "          Print version\n");
}

TEST(Help, GroupsArgumentsUnderHeadingsWithTheirNotes) {
    // The lookup answers only TOOL_THREADS, so its note shows =3. Arguments with a heading get
    // their own section after Options, and the global -v is listed with run's options while -V is
    // not.
    const std::string text = help({"run"}, HelpStyle::Short, [](const std::string& name) -> std::optional<std::string> {
        if (name == "TOOL_THREADS") return "3";
        return std::nullopt;
    });
    EXPECT_EQ(text,
              "Run it\n"
              "\n"
              "Usage: tool run [OPTIONS] <INPUT>\n"
              "\n"
              "Options:\n"
              "  -m, --mode <MODE>      Mode [default: fast] [possible values: fast, slow]\n"
              "  -l, --region <REGION>  Regions (repeatable)\n"
              "      --tags <TAGS>...   Tags\n"
              "      --fields <FIELDS>  Fields\n"
              "      --all              Everything\n"
              "      --format <FORMAT>  Output format\n"
              "      --ratio <RATIO>    Ratio [default: 0.5]\n"
              "  -v, --verbose          More logging\n"
              "  -h, --help             Print help (see more with '--help')\n"
              "\n"
              "Input Options:\n"
              "  <INPUT>  Input file\n"
              "\n"
              "Processing Options:\n"
              "  -t, --threads <THREADS>  Number of threads [env: TOOL_THREADS=3] [default: 8]\n"
              "\n"
              "Output Options:\n"
              "  -o, --output <OUTPUT>  Output file\n");
}

TEST(Help, LongHelpPutsNotesInTheirOwnParagraph) {
    const std::string text = help({"run"}, HelpStyle::Long);
    // Without an env value the note still shows "TOOL_THREADS=" with nothing after it.
    EXPECT_NE(text.find("  -t, --threads <THREADS>\n"
                        "          Number of threads\n"
                        "\n"
                        "          [env: TOOL_THREADS=] [default: 8]\n"),
              std::string::npos)
        << text;
}

TEST(Help, ListsHiddenCommandsOnlyInsideTheirOwnHelp) {
    // secret is hidden at the top level but still lists its own commands; group's hidden b is left
    // out; an unknown path gives no help at all.
    EXPECT_EQ(listed_commands(help({}, HelpStyle::Short)), (std::vector<std::string>{"run", "group", "help"}));
    EXPECT_EQ(listed_commands(help({"group"}, HelpStyle::Long)), (std::vector<std::string>{"a", "help"}));
    EXPECT_EQ(listed_commands(help({"secret"}, HelpStyle::Short)), (std::vector<std::string>{"inner", "help"}));
    EXPECT_FALSE(render_help(tool(), std::vector<std::string>{"nothing"}, HelpStyle::Short).has_value());
}

TEST(Help, PossibleValuesWithHelpAreListedInTheLongHelp) {
    Command root("tool");
    // The third field marks a value as hidden: old appears in neither list. Long-help descriptions
    // align after the longest name, so "nova:" is followed by two spaces.
    root.arg(Arg::option("model").possible_values(
        {{"miseq", "MiSeq <https://example.org/miseq>", false}, {"nova", "NovaSeq", false}, {"old", "Old", true}}));
    const std::string long_text = render_help(root, {}, HelpStyle::Long, no_env).value();
    EXPECT_NE(long_text.find("          Possible values:\n"
                             "          - miseq: MiSeq <https://example.org/miseq>\n"
                             "          - nova:  NovaSeq\n"),
              std::string::npos)
        << long_text;
    EXPECT_EQ(long_text.find("old"), std::string::npos);
    const std::string short_text = render_help(root, {}, HelpStyle::Short, no_env).value();
    EXPECT_NE(short_text.find("[possible values: miseq, nova]"), std::string::npos) << short_text;
}

TEST(Help, RendersVersionAndErrors) {
    EXPECT_EQ(render_version(tool()), "tool 1.2.3\n");
    // The error is followed by the usage of the command at the given path and a pointer to --help.
    EXPECT_EQ(render_error(tool(), std::vector<std::string>{"run"}, "something is off"),
              "error: something is off\n\nUsage: tool run [OPTIONS] <INPUT>\n\nFor more information, try '--help'.\n");
}

TEST(Markdown, DocumentsVisibleCommandsAndLeavesOutHiddenOnes) {
    const std::string text = render_markdown(tool());
    // rfind starting at 0 only matches at the start, so this checks the text begins with the
    // heading.
    EXPECT_EQ(text.rfind("# Command-Line Help for `tool`\n", 0), 0u);
    for (const char* present :
         {"* [`tool`](#tool)\n", "* [`tool run`](#tool-run)\n", "## `tool group a`\n",
          "**Usage:** `tool run [OPTIONS] <INPUT>`\n", "###### **Processing Options:**\n",
          "* `-t`, `--threads <THREADS>` — Number of threads\n", "  Environment variable: `TOOL_THREADS`\n",
          "  Default value: `8`\n", "  Possible values: `fast`, `slow`\n",
          "* `-v`, `--verbose` — More logging\n\n"
          "  Use TOOL_LOG for finer control.\n",
          "A tool.\n\nMore about it.\n"}) {
        EXPECT_NE(text.find(present), std::string::npos) << present << "\n---\n" << text;
    }
    // Hidden commands, the built-in help and version options, and the help subcommand are all left
    // out of the Markdown.
    for (const char* absent : {"secret", "inner", "tool group b", "Hidden second", "--help", "--version", "`tool help`",
                               "Print this message"}) {
        EXPECT_EQ(text.find(absent), std::string::npos) << absent;
    }
}

}  // namespace
}  // namespace meltova::cli
