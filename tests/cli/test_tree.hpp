/*
 * Builds the sample command tree that CLI tests parse and render. It has a root with a global
 * verbose flag, a run command holding every kind of argument, a group with one hidden member, and
 * a hidden command with its own subcommand. Each call returns a fresh tree, so a test can change
 * or move it without touching other tests.
 */
#pragma once

#include <cstddef>
#include <string>

#include "cli/command.hpp"
#include "cli/computed_default.hpp"

namespace meltova::cli::testing {

inline const std::string& eight_threads() {
    // The ComputedDefault tests show the lambda is rendered once and its text kept, so every call
    // returns the same string; eight_threads is handed to default_computed by address.
    return computed_default([] { return std::size_t{8}; });
}

// A small tree that uses every feature of the model: global flag, headings, computed default with an environment
// fallback, possible values, repeated and multi-valued options, conflicts, requirements, hidden commands.
inline Command tool() {
    Command root("tool");
    root.version("1.2.3")
        .about("A tool")
        .long_about("A tool.\n\nMore about it.")
        .subcommand_required(true)
        .arg_required_else_help(true)
        .arg(Arg::flag("verbose")
                 .short_name('v')
                 .global(true)
                 .default_value("false")
                 .help("More logging")
                 .long_help("More logging\n\nUse TOOL_LOG for finer control."));

    // threads falls back from the command line to TOOL_THREADS and then to the computed eight.
    // format requires output, and all conflicts with fields, so both rule kinds can be exercised.
    Command run("run");
    run.about("Run it")
        .long_about("Run it\n\nIn detail.")
        .arg(Arg::positional("input").required(true).help("Input file").heading("Input Options"))
        .arg(Arg::option("threads")
                 .short_name('t')
                 .help("Number of threads")
                 .env("TOOL_THREADS")
                 .default_computed(&eight_threads)
                 .value_parser<std::size_t>()
                 .heading("Processing Options"))
        .arg(Arg::option("mode").short_name('m').possible_values({"fast", "slow"}).default_value("fast").help("Mode"))
        .arg(Arg::option("region").short_name('l').multiple(true).help("Regions (repeatable)"))
        .arg(Arg::option("tags").num_values(1, Arg::kUnbounded).help("Tags"))
        .arg(Arg::option("fields").multiple(true).value_delimiter(',').help("Fields"))
        .arg(Arg::flag("all").help("Everything").conflicts_with("fields"))
        .arg(Arg::option("format").requires_arg("output").help("Output format"))
        .arg(Arg::option("output").short_name('o').help("Output file").heading("Output Options"))
        .arg(Arg::option("ratio").value_parser<double>().default_value("0.5").help("Ratio"));
    // run is fully configured before being moved in, since it is not touched after the move.
    root.subcommand(std::move(run));

    Command group("group");
    group.about("Group of commands").subcommand_required(true).arg_required_else_help(true);
    group.subcommand(Command("a").about("First"));
    // b is hidden while a stays listed, so help for group can be checked to show only one entry.
    group.subcommand(Command("b").about("Hidden second").hidden(true));
    root.subcommand(std::move(group));

    // secret is hidden itself, but its inner command takes a required positional, so parsing
    // through a hidden path is covered too.
    Command secret("secret");
    secret.hidden(true).subcommand_required(true).arg_required_else_help(true);
    secret.subcommand(Command("inner").about("Inner command").arg(Arg::positional("name").required(true)));
    root.subcommand(std::move(secret));
    return root;
}

}  // namespace meltova::cli::testing
