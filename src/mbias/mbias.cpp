/*
 * Launches the mbias R script as a child process and turns its outcome into a status. `mbias`
 * finds the scripts directory and checks that the script exists. For a BED input it then checks
 * the file kind, checks that the file is complete and ensures a tabix index, in that order.
 * Finally it runs the script with the arguments from `script_arguments` and maps a non-zero or
 * signalled exit to a report.
 */
#include "mbias/mbias.hpp"

#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "bed/reader/bed_file_check.hpp"
#include "mbias/child_process.hpp"
#include "mbias/path_text.hpp"
#include "mbias/tabix_index.hpp"
#include "utils/hts_end_of_file.hpp"
#include "utils/hts_handles.hpp"
#include "utils/hts_path.hpp"
#include "utils/utf8.hpp"

namespace meltova::mbias {

namespace {

// A BGZF file cut short, which its old index and the script would read as one without the reads past the cut. A file
// that cannot be opened passes: tabix tells why.
Status check_whole(const std::string& path) {
    const hts::HtsFilePtr file(hts_open(hts_local_path(path).c_str(), "r"));
    if (!file) return success();
    return hts::check_end_of_file(file.get(), path);
}

}  // namespace

std::vector<std::string> script_arguments(const MBiasParams& params, const std::string& meltova_path) {
    std::vector<std::string> args;
    // Each option becomes two separate argv entries, e.g. 4 threads gives "--threads" then "4". No
    // shell quoting is involved when they reach the child.
    const auto add = [&](std::string_view name, std::string value) {
        args.emplace_back(name);
        args.push_back(std::move(value));
    };
    if (params.bed_file) add("--bed", *params.bed_file);
    if (params.bam_file) add("--bam", *params.bam_file);
    add("--include-flag", std::to_string(params.include_flag));
    add("--exclude-flag", std::to_string(params.exclude_flag));
    add("--tabix-path", params.tabix_path);
    add("--bcftools-path", params.bcftools_path);
    add("--meltova-path", meltova_path);
    add("--output-prefix", params.output_prefix);
    add("--threads", std::to_string(params.threads));
    if (params.region) add("--region", params.region->text());
    if (params.read_length) add("--read-length", std::to_string(*params.read_length));
    // The reference and VCF paths pass through `lossy_utf8` before reaching the script, unlike the
    // BED and BAM paths.
    if (params.reference) add("--reference", lossy_utf8(*params.reference));
    if (params.vcf) add("--vcf", lossy_utf8(*params.vcf));
    if (params.wgbs) args.emplace_back("--wgbs");
    // Without a reference both switches are added whatever the user set. For example, `--vcf`
    // alone still gives `--no-vbias` and `--no-gc`.
    if (params.no_vbias || !params.reference) args.emplace_back("--no-vbias");
    if (params.no_gc || !params.reference) args.emplace_back("--no-gc");
    return args;
}

Status mbias(const MBiasParams& params) {
    MELTOVA_TRY_ASSIGN(const std::filesystem::path scripts_dir, params.find_scripts_dir());
    const std::filesystem::path script = scripts_dir / "mbias.R";
    std::error_code error;
    // On a filesystem error `exists` fills `error` and returns false, so an unreadable directory
    // is also reported as the script not being found.
    if (!std::filesystem::exists(script, error)) {
        return Report("mbias script not found in " + meltova::quoted(scripts_dir.string()));
    }
    if (params.bed_file) {
        // Another file would leave a tabix index of the wrong kind beside it, which later region queries trust.
        MELTOVA_TRY(bed::check_bed_file(*params.bed_file, bed::BedKind::PerRead));
        MELTOVA_TRY(check_whole(*params.bed_file));
        MELTOVA_TRY(ensure_tabix_index_exists(*params.bed_file, params.tabix_path));
    }

    // The script gets an executable path rather than the bare default name whenever this process
    // can locate itself.
    const std::string meltova_path = params.current_meltova_executable();
    auto status = run_child(script.string(), script_arguments(params, meltova_path));
    if (!status.ok()) return std::move(status).error().context("Failed to execute mbias script");
    // A script that ran but failed, e.g. exited with 1, gives "R script exited with exit status:
    // 1".
    if (!status->success()) return Report("R script exited with " + status->to_string());
    return success();
}

}  // namespace meltova::mbias
