/*
 * Declares the command-line options of verify and turns the parsed matches into VerifyParams.
 * attach registers the options by id. from_matches reads them back by the same ids, parses each
 * region text, and refuses JSON and HTML outputs that name the same file. debug_string renders the
 * values on one line, with quoted paths and None for absent ones.
 */
#include "verify/verify_params.hpp"

#include <array>

#include "cli/shared_options.hpp"
#include "main/defaults/option_defaults.hpp"
#include "meltova-types/region_check.hpp"
#include "utils/same_file.hpp"
#include "utils/utf8.hpp"

namespace meltova::verify {

namespace {

// Every optional path option has this shape; the id is the key from_matches reads its value back
// with.
cli::Arg path_option(std::string id, std::string value_name, std::string help, std::string heading) {
    return cli::Arg::option(std::move(id))
        .value_name(std::move(value_name))
        .help(std::move(help))
        .heading(std::move(heading));
}

// Built both to register the option and, in from_matches, for its display name in parse errors;
// the validator checks each text as it is given.
cli::Arg regions_option() {
    return cli::Arg::option("regions")
        .short_name('l')
        .long_name("region")
        .value_name("REGIONS")
        .help("Regions to analyze (repeatable, e.g. -l chr1 -l chr2:100-200)")
        .multiple(true)
        .validator(types::region_text_error)
        .heading("Input Options");
}

std::string optional_path(const std::optional<std::string>& path) {
    return path ? fmt::format("Some({})", quoted(*path)) : std::string("None");
}

}  // namespace

void VerifyParams::attach(cli::Command& command) {
    // Only the predictions are required here; verify itself requires a truth or a competitor.
    command.arg(cli::Arg::positional("predictions")
                    .value_name("PREDICTIONS")
                    .help("Predictions VCF file (output from meltova call)")
                    .required(true)
                    .heading("Input Options"));
    command.arg(path_option("truth", "TRUTH", "Ground truth VCF file (e.g., GIAB)", "Input Options"));
    command.arg(path_option("competitor", "COMPETITOR", "Competitor VCF file (e.g., DRAGEN or another Meltova version)",
                            "Input Options"));
    command.arg(regions_option());
    command.arg(path_option("output_json", "OUTPUT_JSON", "Write JSON report to file", "Output Options"));
    command.arg(path_option("output_html", "OUTPUT_HTML", "Write interactive HTML report to file", "Output Options"));
    // The thread count can come from MELTOVA_THREADS; its default text is taken from the shared
    // defaults.
    command.arg(cli::threads_option(
        {.help = "Number of threads", .env = "MELTOVA_THREADS", .default_text = &defaults::threads}));
}

Result<VerifyParams> VerifyParams::from_matches(const cli::Matches& matches) {
    VerifyParams params;
    MELTOVA_TRY_ASSIGN(params.predictions, matches.get<std::string>("predictions"));
    MELTOVA_TRY_ASSIGN(params.truth, matches.get_optional<std::string>("truth"));
    MELTOVA_TRY_ASSIGN(params.competitor, matches.get_optional<std::string>("competitor"));
    MELTOVA_TRY_ASSIGN(const std::vector<std::string> regions, matches.get_all<std::string>("regions"));
    // The option's display form names it in region parse errors.
    const std::string option = regions_option().display();
    for (const std::string& text : regions) {
        // A text that fails to parse stops the whole conversion, with the option named in the
        // error.
        MELTOVA_TRY_ASSIGN(types::RegionText region, types::region_option_value(text, option));
        params.regions.push_back(std::move(region));
    }
    MELTOVA_TRY_ASSIGN(params.output_json, matches.get_optional<std::string>("output_json"));
    MELTOVA_TRY_ASSIGN(params.output_html, matches.get_optional<std::string>("output_html"));
    MELTOVA_TRY_ASSIGN(params.threads, matches.get<std::size_t>("threads"));
    // Only with both report paths given can they clash; refuse_aliased_outputs refuses them when
    // one would overwrite the other.
    if (params.output_json && params.output_html) {
        const std::array<NamedOutput, 2> outputs = {
            {{"--output-json", {*params.output_json}}, {"--output-html", {*params.output_html}}}};
        MELTOVA_TRY(refuse_aliased_outputs(outputs));
    }
    return params;
}

std::string VerifyParams::debug_string() const {
    std::string region_list;
    for (const types::RegionText& region : regions) {
        // Separators go only between entries, so a single region prints without a trailing comma.
        if (!region_list.empty()) region_list += ", ";
        region_list += quoted(region.text());
    }
    return fmt::format(
        "VerifyParams {{ predictions: {}, truth: {}, competitor: {}, regions: [{}], output_json: {}, output_html: {}, "
        "threads: {} }}",
        quoted(predictions), optional_path(truth), optional_path(competitor), region_list, optional_path(output_json),
        optional_path(output_html), threads);
}

}  // namespace meltova::verify
