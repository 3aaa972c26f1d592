/*
 * Turns the parse result of the command tree into the typed `Cli` record. The top-level subcommand
 * name selects a parameter record's `from_matches`, and the groups `bam`, `ml` and `internal`
 * descend one level further to their chosen child. `parse_command_line` runs the parser and prints
 * help, version and parse errors itself, returning their exit status. A rebuild failure is printed
 * with the usage of the chosen subcommand path and exits with 2. `command_line_error` renders
 * errors found later in the same way, from the path kept in `Cli`.
 */
#include "main/cli.hpp"

#include <cstdio>
#include <vector>

#include "cli/help.hpp"
#include "cli/parser.hpp"
#include "main/command.hpp"

namespace meltova::app {

namespace {

Report unrecognized(const std::string& name) { return Report("the subcommand '" + name + "' wasn't recognized"); }

Report no_subcommand() { return Report("a subcommand is required but one was not provided"); }

// A rebuilt record as the alternative of `Target` that holds it.
template <class Target, class T>
Result<Target> into(Result<T> result) {
    // A failed rebuild passes its report through unchanged; a successful one is wrapped in the
    // variant `Target`, e.g. a `TrainModelParams` into `MlSubcommand`.
    if (!result.ok()) return std::move(result).error();
    return Target(std::move(result).value());
}

Result<BamSubcommand> bam_subcommand(const cli::Matches& matches) {
    const cli::SubcommandMatches* sub = matches.subcommand();
    if (sub == nullptr) return no_subcommand();
    BamSubcommand::Style style{};
    // Only "standard" and "legacy" are accepted here; any other child name fails as unrecognized
    // before the options are read.
    if (sub->name == "standard") {
        style = BamSubcommand::Style::Standard;
    } else if (sub->name == "legacy") {
        style = BamSubcommand::Style::Legacy;
    } else {
        return unrecognized(sub->name);
    }
    // The rewrite options are read from the child's matches, not from those of `bam` itself.
    MELTOVA_TRY_ASSIGN(bam::BamRewriteArgs args, bam::BamRewriteArgs::from_matches(sub->matches));
    return BamSubcommand{style, std::move(args)};
}

Result<MlSubcommand> ml_subcommand(const cli::Matches& matches) {
    const cli::SubcommandMatches* sub = matches.subcommand();
    if (sub == nullptr) return no_subcommand();
    // Each child name maps to its record's alternative of `MlSubcommand`.
    if (sub->name == "train") return into<MlSubcommand>(train::TrainModelParams::from_matches(sub->matches));
    if (sub->name == "pack") return into<MlSubcommand>(pack::PackModelParams::from_matches(sub->matches));
    return unrecognized(sub->name);
}

Result<Generate> generate(const cli::Matches& matches) {
    const cli::SubcommandMatches* sub = matches.subcommand();
    if (sub == nullptr) return no_subcommand();
    if (sub->name == "shell-completions") {
        // The shell arrives as plain text and is mapped with `cli::shell_from_name`; a name it
        // does not know fails as an invalid value.
        MELTOVA_TRY_ASSIGN(const std::string name, sub->matches.get<std::string>("shell"));
        const auto shell = cli::shell_from_name(name);
        if (!shell) return Report("invalid value '" + name + "' for 'shell'");
        return Generate(ShellCompletions{*shell});
    }
    // Both doc generators read the same `output` argument and differ only in the record they
    // produce.
    if (sub->name == "cli-docs" || sub->name == "vcf-docs") {
        MELTOVA_TRY_ASSIGN(std::string output, sub->matches.get<std::string>("output"));
        if (sub->name == "cli-docs") return Generate(CliDocs{std::move(output)});
        return Generate(VcfDocs{std::move(output)});
    }
    return unrecognized(sub->name);
}

// Dispatches on the top-level name. `license` has no options and needs no matches, and a name the
// tree parsed but this list lacks fails as unrecognized.
Result<Subcommand> rebuild_subcommand(const cli::SubcommandMatches& sub) {
    const std::string& name = sub.name;
    const cli::Matches& matches = sub.matches;
    if (name == "call") return into<Subcommand>(call::CallParams::from_matches(matches));
    if (name == "per-read") return into<Subcommand>(call_reads::PerReadParams::from_matches(matches));
    if (name == "bam") return into<Subcommand>(bam_subcommand(matches));
    if (name == "convert") return into<Subcommand>(convert::ConvertParams::from_matches(matches));
    if (name == "ml") return into<Subcommand>(ml_subcommand(matches));
    if (name == "view") return into<Subcommand>(record_stream::MpkViewParams::from_matches(matches));
    if (name == "mbias") return into<Subcommand>(mbias::MBiasParams::from_matches(matches));
    if (name == "verify") return into<Subcommand>(verify::VerifyParams::from_matches(matches));
    if (name == "internal") return into<Subcommand>(generate(matches));
    if (name == "license") return Subcommand(License{});
    return unrecognized(name);
}

// The subcommand names that the parse result chose, for the usage line of a conversion failure.
std::vector<std::string> chosen_path(const cli::Matches& matches) {
    std::vector<std::string> path;
    // Follows nested matches until one has no subcommand; for example, `meltova ml train` yields
    // {"ml", "train"}.
    for (const cli::SubcommandMatches* sub = matches.subcommand(); sub != nullptr; sub = sub->matches.subcommand()) {
        path.push_back(sub->name);
    }
    return path;
}

}  // namespace

std::string_view style_name(BamSubcommand::Style style) {
    return style == BamSubcommand::Style::Standard ? "Standard" : "Legacy";
}

Result<Cli> Cli::from_matches(const cli::Matches& matches) {
    const cli::SubcommandMatches* sub = matches.subcommand();
    // The root requires a subcommand, so a missing one means the matches and the records disagree.
    if (sub == nullptr) return no_subcommand();
    MELTOVA_TRY_ASSIGN(Subcommand chosen, rebuild_subcommand(*sub));
    // `verbose` is a global flag with a default, so it is read from the root matches.
    MELTOVA_TRY_ASSIGN(const bool verbose, matches.get<bool>("verbose"));
    // The path is kept so that errors found after parsing can show the same usage.
    return Cli{std::move(chosen), verbose, chosen_path(matches)};
}

std::variant<Cli, int> parse_command_line(int argc, const char* const* argv) {
    const cli::Command tree = command();
    // The program name in argv[0] is dropped; with an argc of 0, the argument list is empty.
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    auto outcome = cli::parse(tree, args);
    if (auto* exit = std::get_if<cli::Exit>(&outcome)) {
        // Text exiting with 0 (help, version) goes to standard output, and text with any other
        // status to standard error; it is flushed before the status is returned.
        std::FILE* stream = exit->status == 0 ? stdout : stderr;
        std::fputs(exit->text.c_str(), stream);
        std::fflush(stream);
        return exit->status;
    }
    const cli::Matches& matches = std::get<cli::Matches>(outcome);
    auto cli = Cli::from_matches(matches);
    if (!cli.ok()) {
        // A rebuild failure is rendered like a parse error, with the usage of the subcommand path
        // that was chosen.
        std::fputs(cli::render_error(tree, chosen_path(matches), cli.error().message()).c_str(), stderr);
        return 2;
    }
    return std::move(cli).value();
}

std::string command_line_error(const Cli& cli, std::string_view message) {
    // The command tree is built again to render the usage, since `Cli` keeps only the path.
    return cli::render_error(command(), cli.command_path, message);
}

}  // namespace meltova::app
