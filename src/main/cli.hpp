#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "bam/bam_rewrite_args.hpp"
#include "bam/rewrite_mode.hpp"
#include "call/call_params.hpp"
#include "call_reads/per_read_params.hpp"
#include "cli/completions.hpp"
#include "cli/matches.hpp"
#include "convert/convert_params.hpp"
#include "io/mpk/mpk_view_params.hpp"
#include "mbias/mbias_params.hpp"
#include "pack/pack_model_params.hpp"
#include "train/train_model_params.hpp"
#include "utils/result.hpp"
#include "verify/verify_params.hpp"

namespace meltova::app {

// `bam standard` and `bam legacy`: the tag style of the rewritten BAM, with the rewrite options.
struct BamSubcommand {
    using Style = bam::RewriteMode;
    Style style;
    bam::BamRewriteArgs args;
};

// "Standard" or "Legacy", as the debug event names the mode.
std::string_view style_name(BamSubcommand::Style style);

// `ml train` or `ml pack`.
using MlSubcommand = std::variant<train::TrainModelParams, pack::PackModelParams>;

// The `internal` subcommands. An output path of "-" is standard output.
struct ShellCompletions {
    cli::Shell shell;
};
struct CliDocs {
    std::string output;
};
struct VcfDocs {
    std::string output;
};
using Generate = std::variant<ShellCompletions, CliDocs, VcfDocs>;

struct License {};

// The chosen top-level subcommand with its parameter record, in the order of the command tree.
using Subcommand =
    std::variant<call::CallParams, call_reads::PerReadParams, BamSubcommand, convert::ConvertParams, MlSubcommand,
                 record_stream::MpkViewParams, mbias::MBiasParams, verify::VerifyParams, Generate, License>;

// The whole command line after parsing: the subcommand and the global `--verbose`.
struct Cli {
    Subcommand subcommand;
    bool verbose = false;
    std::vector<std::string> command_path;  // the subcommand names typed, e.g. {"ml", "train"}

    // Rebuilds the records from the parse result of the command tree. Fails only when the result and the records
    // disagree: "a subcommand is required but one was not provided", "the subcommand 'NAME' wasn't recognized",
    // "the following required argument was not provided: ID".
    static Result<Cli> from_matches(const cli::Matches& matches);
};

// Parses the process arguments with the command tree. Returns the command line, or the exit status after the help
// or version was printed to standard output (0) or a command-line error to standard error (2).
std::variant<Cli, int> parse_command_line(int argc, const char* const* argv);

// A command-line error found once an input was read, as the parser prints one: "error: MESSAGE", the usage of the
// chosen subcommand and the pointer to `--help`; ends in a line break.
std::string command_line_error(const Cli& cli, std::string_view message);

}  // namespace meltova::app
