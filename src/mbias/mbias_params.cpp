/*
 * Defines the command-line options of `mbias` and reads the parsed matches back into an
 * `MBiasParams`. It also renders that value for debugging and resolves the two paths the launcher
 * needs at run time. `attach` must have set up the command before parsing, so that `from_matches`
 * finds every id it asks for with the types declared there. The scripts directory comes from the
 * override, the executable's location and the working directory. The meltova path falls back to
 * this process's own executable when left at its default.
 */
#include "mbias/mbias_params.hpp"

#include "cli/file_check.hpp"
#include "cli/shared_options.hpp"
#include "main/defaults/option_defaults.hpp"
#include "mbias/path_text.hpp"
#include "mbias/process_paths.hpp"
#include "mbias/scripts_dir.hpp"
#include "meltova-types/region_check.hpp"
#include "utils/logging.hpp"
#include "utils/utf8.hpp"

namespace meltova::mbias {

namespace {

constexpr std::string_view kLogTarget = "meltova::mbias";
// Serves both as the default of `--meltova-path` and as the text `current_meltova_executable`
// compares against to tell that the option was left unset.
constexpr std::string_view kDefaultMeltovaPath = "meltova";

// Shared builder for the file inputs. Each value is validated by `cli::existing_file` and listed
// under "Input Options".
cli::Arg input_file(std::string id, std::string long_name, std::string value_name, std::string help) {
    return cli::Arg::option(std::move(id))
        .long_name(std::move(long_name))
        .value_name(std::move(value_name))
        .help(std::move(help))
        .validator(cli::existing_file)
        .heading("Input Options");
}

// Checked by the grammar alone: the launcher reads no sequence names.
cli::Arg region_option() {
    // Built by a function rather than once, because `from_matches` calls it again to get the
    // display name used in a region error.
    return cli::Arg::option("region")
        .value_name("REGION")
        .help("Genomic region")
        .validator(types::region_string_error)
        .heading("Filter Options");
}

// An absent value gives "None", and a present one is quoted inside "Some(...)".
std::string optional_text(const std::optional<std::string>& text) {
    return text ? fmt::format("Some({})", meltova::quoted(*text)) : std::string("None");
}

template <class T>
std::string optional_number(const std::optional<T>& value) {
    // Numbers are not quoted, e.g. a read length of 150 gives "Some(150)".
    return value ? fmt::format("Some({})", *value) : std::string("None");
}

}  // namespace

void MBiasParams::attach(cli::Command& command) {
    // Passing both `--bed` and `--bam` is refused through this conflict. Passing neither is caught
    // in `from_matches`, since neither option is required on its own.
    command.arg(
        input_file("bed_file", "bed", "BED_FILE", "Input per-read BED file (must be tabix indexed or indexable)")
            .conflicts_with("bam_file"));
    command.arg(input_file("bam_file", "bam", "BAM_FILE", "Input BAM file"));
    command.arg(region_option());
    // Parsed as `std::int32_t`, so `from_matches` must read it with that same type.
    command.arg(cli::Arg::option("include_flag")
                    .value_name("INCLUDE_FLAG")
                    .help("Include bitflag as integer")
                    .default_computed(&defaults::include_flags)
                    .value_parser<std::int32_t>()
                    .heading("Filter Options"));
    command.arg(cli::Arg::option("exclude_flag")
                    .value_name("EXCLUDE_FLAG")
                    .help("Exclude bitflag as integer")
                    .default_computed(&defaults::exclude_flags)
                    .value_parser<std::int32_t>()
                    .heading("Filter Options"));
    command.arg(cli::Arg::option("read_length")
                    .value_name("READ_LENGTH")
                    .help("Read length as integer")
                    .value_parser<std::int32_t>()
                    .heading("Filter Options"));
    command.arg(input_file("reference", "reference", "REFERENCE",
                           "Reference FASTA file (required for V-bias and GC/CpG bias plots)"));
    command.arg(input_file("vcf", "vcf", "VCF", "VCF file with methylation calls (required for GC/CpG bias plots)"));
    command.arg(cli::Arg::flag("no_vbias").help("Do not generate V-bias plots (faster)").heading("Processing Options"));
    command.arg(cli::Arg::flag("no_gc").help("Do not generate GC/CpG bias plots").heading("Processing Options"));
    command.arg(cli::Arg::option("tabix_path")
                    .value_name("TABIX_PATH")
                    .help("Path to tabix executable")
                    .default_value("tabix")
                    .heading("Processing Options"));
    command.arg(cli::Arg::option("bcftools_path")
                    .value_name("BCFTOOLS_PATH")
                    .help("Path to bcftools executable")
                    .default_value("bcftools")
                    .heading("Processing Options"));
    // An explicit `--meltova-path meltova` equals the default text, so it too is replaced by this
    // process's own path.
    command.arg(cli::Arg::option("meltova_path")
                    .value_name("MELTOVA_PATH")
                    .help("Path to meltova executable")
                    .default_value(std::string(kDefaultMeltovaPath))
                    .heading("Processing Options"));
    command.arg(cli::threads_option({.short_name = '\0',
                                     .help = "Number of threads to use",
                                     .default_text = &defaults::mbias_threads,
                                     .value_check = &cli::parse_error<std::int32_t>}));
    command.arg(cli::Arg::flag("wgbs")
                    .help("Treat the input as inverted, i.e. mod=unmod and unmod=mod")
                    .heading("Processing Options"));
    command.arg(cli::Arg::option("output_prefix")
                    .value_name("OUTPUT_PREFIX")
                    .help("Output path prefix")
                    .default_value(".")
                    .heading("Output Options"));
    // Can also be given through the `R_SCRIPT_DIR` environment variable.
    command.arg(cli::Arg::option("r_script_dir")
                    .value_name("R_SCRIPT_DIR")
                    .help("Override directory to find R scripts")
                    .long_help("Override directory to find R scripts\n\nWhen not set, tries to look for "
                               "`$meltova_path/scripts` and `./scripts`")
                    .env("R_SCRIPT_DIR"));
}

Result<MBiasParams> MBiasParams::from_matches(const cli::Matches& matches) {
    MBiasParams params;
    MELTOVA_TRY_ASSIGN(params.bed_file, matches.get_optional<std::string>("bed_file"));
    MELTOVA_TRY_ASSIGN(params.bam_file, matches.get_optional<std::string>("bam_file"));
    // The one-of-two rule is checked here after parsing, with a message naming both options as a
    // single required group.
    if (!params.bed_file && !params.bam_file) {
        return Report("the following required arguments were not provided:\n  <--bed <BED_FILE>|--bam <BAM_FILE>>");
    }
    MELTOVA_TRY_ASSIGN(const std::optional<std::string> region, matches.get_optional<std::string>("region"));
    if (region) {
        // Turned into the region type here, with `region_option().display()` naming the option in
        // any error.
        MELTOVA_TRY_ASSIGN(params.region, types::region_option_value(*region, region_option().display()));
    }
    // Read with `get` rather than `get_optional` because these options have defaults, so after
    // parsing they always hold a value.
    MELTOVA_TRY_ASSIGN(params.include_flag, matches.get<std::int32_t>("include_flag"));
    MELTOVA_TRY_ASSIGN(params.exclude_flag, matches.get<std::int32_t>("exclude_flag"));
    MELTOVA_TRY_ASSIGN(params.read_length, matches.get_optional<std::int32_t>("read_length"));
    MELTOVA_TRY_ASSIGN(params.reference, matches.get_optional<std::string>("reference"));
    MELTOVA_TRY_ASSIGN(params.vcf, matches.get_optional<std::string>("vcf"));
    params.no_vbias = matches.flag("no_vbias");
    params.no_gc = matches.flag("no_gc");
    MELTOVA_TRY_ASSIGN(params.tabix_path, matches.get<std::string>("tabix_path"));
    MELTOVA_TRY_ASSIGN(params.bcftools_path, matches.get<std::string>("bcftools_path"));
    MELTOVA_TRY_ASSIGN(params.meltova_path, matches.get<std::string>("meltova_path"));
    MELTOVA_TRY_ASSIGN(params.threads, matches.get<std::int32_t>("threads"));
    params.wgbs = matches.flag("wgbs");
    MELTOVA_TRY_ASSIGN(params.output_prefix, matches.get<std::string>("output_prefix"));
    MELTOVA_TRY_ASSIGN(params.r_script_dir, matches.get_optional<std::string>("r_script_dir"));
    return params;
}

std::string MBiasParams::debug_string() const {
    // The doubled braces are literal braces in fmt. The region is shown by its text and reuses
    // `optional_text`.
    return fmt::format(
        "MBiasParams {{ bed_file: {}, bam_file: {}, region: {}, include_flag: {}, exclude_flag: {}, read_length: {}, "
        "reference: {}, vcf: {}, no_vbias: {}, no_gc: {}, tabix_path: {}, bcftools_path: {}, meltova_path: {}, "
        "threads: {}, wgbs: {}, output_prefix: {}, r_script_dir: {} }}",
        optional_text(bed_file), optional_text(bam_file),
        optional_text(region ? std::optional(region->text()) : std::nullopt), include_flag, exclude_flag,
        optional_number(read_length), optional_text(reference), optional_text(vcf), no_vbias, no_gc,
        meltova::quoted(tabix_path), meltova::quoted(bcftools_path), meltova::quoted(meltova_path), threads, wgbs,
        meltova::quoted(output_prefix), optional_text(r_script_dir));
}

Result<std::filesystem::path> MBiasParams::find_scripts_dir() const {
    return locate_scripts_dir(r_script_dir, current_executable(), current_working_directory());
}

std::string MBiasParams::current_meltova_executable() const {
    // Any value other than the default text is returned as given, without checks.
    if (meltova_path != kDefaultMeltovaPath) return meltova_path;
    auto executable = current_executable();
    if (!executable.ok()) {
        // If the executable cannot be located, the run goes ahead with the bare default name after
        // a warning that carries the error on one line.
        MELTOVA_WARN("Failed to determine current meltova executable path, falling back to default",
                     log::kv("error", executable.error().one_line()));
        return meltova_path;
    }
    return lossy_utf8(executable->string());
}

}  // namespace meltova::mbias
