/*
 * Builds the program's whole command tree. The root carries the version, the description and the
 * global `--verbose` flag. Under it are one leaf per parameter record, whose options come from the
 * record's `attach`, and the groups `bam`, `ml` and `internal`, which need a child. `ml`, `verify`
 * and `internal` are marked hidden, as are `cli-docs` and `vcf-docs` inside `internal`. Each call
 * to `command` builds a new tree, and the command-line code calls it both to parse and to render
 * errors.
 */
#include "main/command.hpp"

#include <string>
#include <vector>

#include "bam/bam_rewrite_args.hpp"
#include "call/call_params.hpp"
#include "call_reads/per_read_params.hpp"
#include "cli/completions.hpp"
#include "convert/convert_params.hpp"
#include "io/mpk/mpk_view_params.hpp"
#include "mbias/mbias_params.hpp"
#include "pack/pack_model_params.hpp"
#include "train/train_model_params.hpp"
#include "verify/verify_params.hpp"

namespace meltova::app {

namespace {

constexpr const char* kAbout =
    "Meltova -- detect genetic variants and methylated positions from short-read sequencing data created using "
    "TET-Assisted Pyridine-Borane Sequencing";

// Joins texts with a blank line between them, e.g. {"A", "B"} gives "A\n\nB"; since the separator
// depends on `out` being non-empty, {"", "B"} gives just "B".
std::string paragraphs(std::initializer_list<std::string_view> texts) {
    std::string out;
    for (std::string_view text : texts) {
        if (!out.empty()) out += "\n\n";
        out += text;
    }
    return out;
}

// A command whose options are those of one parameter record.
template <class Params>
cli::Command leaf(std::string name, std::string about, std::string long_about = {}) {
    cli::Command command(std::move(name));
    command.about(std::move(about)).long_about(std::move(long_about));
    // The leaf's options come only from the record's static `attach`, so they match the ids its
    // `from_matches` reads.
    Params::attach(command);
    return command;
}

// A command that needs one of its subcommands; given alone it prints its help.
cli::Command group(std::string name, std::string about) {
    cli::Command command(std::move(name));
    // `subcommand_required` makes the parser reject the group without a child, while
    // `arg_required_else_help` turns a bare group into its help text instead of an error.
    command.about(std::move(about)).subcommand_required(true).arg_required_else_help(true);
    return command;
}

cli::Arg output_arg() {
    // Shared by the two doc generators; it is required, so `generate` in the command-line code
    // reads `output` with no default.
    return cli::Arg::positional("output")
        .value_name("OUTPUT")
        .help("The output file to write the markdown to")
        .required(true);
}

std::vector<cli::PossibleValue> shell_values() {
    std::vector<cli::PossibleValue> values;
    // Each name in `cli::kShellNames` becomes a possible value of `shell`, with empty help.
    for (std::string_view name : cli::kShellNames) values.push_back({std::string(name), {}, false});
    return values;
}

}  // namespace

cli::Command command() {
    cli::Command root("meltova");
    // The version and the documentation link come from the build macros `MELTOVA_VERSION` and
    // `MELTOVA_DOCS_URL`. The long description repeats the short one with a full stop, followed by
    // the link paragraph.
    root.version(MELTOVA_VERSION)
        .about(kAbout)
        .long_about(paragraphs(
            {std::string(kAbout) + ".", "See the documentation at " MELTOVA_DOCS_URL " for more information."}))
        .subcommand_required(true)
        .arg_required_else_help(true)
        .arg(cli::Arg::flag("verbose")
                 .short_name('v')
                 .global(true)
                 .default_value("false")
                 .help("Enable more logging")
                 .long_help(paragraphs({"Enable more logging",
                                        "You can also use the `MELTOVA_LOG` environment variable to configure "
                                        "logging in a more precise way.",
                                        "Note that trace-level logging is disabled in production builds."})));

    // Top-level subcommands are added in the same order as the alternatives of `Subcommand`: call,
    // per-read, bam, convert, ml, view, mbias, verify, internal, license.
    root.subcommand(leaf<call::CallParams>(
        "call", "Call methylated positions",
        paragraphs({"Call methylated positions", "Process TAPS-sequenced BAM files and call methylated positions.",
                    "If no output file is specified, the output is written to stdout. You can use `--vcf` and "
                    "`--bed` to write to files instead.",
                    "If using `-c` (`--cpgs-only`), all CpG positions in the reference as well as de-novo CpGs are "
                    "written. Stdout will default to BED.",
                    "Only variants that pass all filters are written by default. Use `--all` to get a full VCF "
                    "file."})));

    root.subcommand(leaf<call_reads::PerReadParams>(
        "per-read", "Call methylation per-read",
        paragraphs({"Call methylation per-read",
                    "This will produce a bed file that list the methylation status of all CpGs in every read that "
                    "overlaps a CpG, plus some other metadata"})));

    // `bam` needs one of its two children. Both take `BamRewriteArgs` and differ only in name,
    // which `bam_subcommand` turns into the tag style.
    cli::Command bam = group("bam", "Add methylation information to BAM files");
    bam.long_about(paragraphs({"Add methylation information to BAM files",
                               "Writes a new BAM file that includes methylation tags derived from Meltova calls."}));
    bam.subcommand(leaf<bam::BamRewriteArgs>(
        "standard",
        "Write modBAM with MM/ML tags as specified by the SAM 4.5 spec This will rewrite SEQ to un-modify "
        "bases that have methylation evidence"));
    bam.subcommand(leaf<bam::BamRewriteArgs>(
        "legacy", "Write BAM with \"legacy\" XR/XG/XM tags, compatible with tools like DRAGEN and Bismark"));
    root.subcommand(std::move(bam));

    root.subcommand(leaf<convert::ConvertParams>("convert", "Convert between different file formats"));

    // Hidden like `verify` and `internal`; its two children map to the two alternatives of
    // `MlSubcommand`.
    cli::Command ml = group("ml", "Machine learning commands for training and verifying models");
    ml.hidden(true);
    ml.subcommand(leaf<train::TrainModelParams>("train", "Train machine learning models"));
    ml.subcommand(leaf<pack::PackModelParams>("pack", "Pack three random forest models into a combined model file"));
    root.subcommand(std::move(ml));

    root.subcommand(leaf<record_stream::MpkViewParams>("view", "View internal format as JSON lines"));

    root.subcommand(leaf<mbias::MBiasParams>(
        "mbias", "Calculate conversion per base position in read",
        paragraphs({"Calculate conversion per base position in read",
                    "This will produce a `mbias.html` file with information about conversion counts relative to "
                    "read position.",
                    "Please note that this is currently implemented as an R script. You need to install R and the "
                    "necessary packages yourself."})));

    // Built as a leaf first, so that it can be marked hidden before it is added to the root.
    cli::Command verify = leaf<verify::VerifyParams>(
        "verify", "Verify calling output against truth sets and competitors",
        paragraphs({"Verify calling output against truth sets and competitors",
                    "Compare Meltova VCF output against a GIAB-style truth set and/or a competitor caller, "
                    "computing variant overlap, F1/precision/recall, and methylation beta correlation."}));
    verify.hidden(true);
    root.subcommand(std::move(verify));

    // An empty description and hidden; its three children become the alternatives of `Generate`.
    cli::Command internal = group("internal", "");
    internal.hidden(true);
    cli::Command shell_completions("shell-completions");
    shell_completions.about("Write shell completions")
        .arg(cli::Arg::positional("shell")
                 .value_name("SHELL")
                 .help("The shell to generate the completions for")
                 .required(true)
                 .possible_values(shell_values()));
    internal.subcommand(std::move(shell_completions));
    cli::Command cli_docs("cli-docs");
    // Both doc commands are hidden inside the hidden group and take the same required OUTPUT
    // positional.
    cli_docs.about("Write CLI help as markdown file").hidden(true).arg(output_arg());
    internal.subcommand(std::move(cli_docs));
    cli::Command vcf_docs("vcf-docs");
    vcf_docs.about("Write VCF fields as markdown file").hidden(true).arg(output_arg());
    internal.subcommand(std::move(vcf_docs));
    root.subcommand(std::move(internal));

    // No options, matching the empty `License` record that `rebuild_subcommand` builds without
    // reading matches.
    cli::Command license("license");
    license.about("Print the license text");
    root.subcommand(std::move(license));
    // Returned by value; callers each get their own tree.
    return root;
}

}  // namespace meltova::app
