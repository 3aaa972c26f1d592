/*
 * Decides which outputs a call run writes from the VCF and BED settings of the call parameters.
 * With neither set, standard output goes to BED when only CpG sites are wanted and to VCF
 * otherwise. With both set, the two must name different outputs. A lone VCF path that names a BED
 * file moves to the BED setting with a warning, and any run left with BED output alone is then
 * restricted to CpG sites.
 */
#include <filesystem>

#include "call/call_params.hpp"
#include "io/formats/file_name.hpp"
#include "utils/logging.hpp"
#include "utils/utf8.hpp"

namespace meltova::call {

namespace {

constexpr std::string_view kLogTarget = "meltova::call";

// Both standard output, or paths equal component by component (a doubled separator makes no difference).
bool same_output(const std::string& a, const std::string& b) {
    // `-` equals only `-`, so standard output never matches a real path.
    if (a == "-" || b == "-") return a == b;
    // Paths are not resolved, so `a/../b` and `b` still count as different outputs.
    return std::filesystem::path(a) == std::filesystem::path(b);
}

bool names_a_bed_file(const std::string& path) {
    if (path == "-") return false;
    const auto name = formats::file_name(path);
    // A path without a file name component, or one that is not valid UTF-8, never counts as a BED
    // name; the suffix test is case-sensitive.
    if (!name || !is_valid_utf8(*name)) return false;
    return name->ends_with(".bed") || name->ends_with(".bed.gz");
}

std::string debug_setting(const std::optional<std::string>& setting) {
    // Gives `Some("...")` with the quoted value, or `None` when unset.
    return setting ? "Some(" + meltova::quoted(*setting) + ")" : std::string("None");
}

}  // namespace

Status CallParams::figure_out_outputs() {
    std::optional<std::string>& vcf_output = vcf.vcf;
    std::optional<std::string>& bed_output = bed.bed;
    if (!vcf_output && !bed_output) {
        (record_filters.cpgs_only ? bed_output : vcf_output) = "-";
    } else if (vcf_output && bed_output) {
        // Two distinct paths are left as they are, and the run writes both.
        if (same_output(*vcf_output, *bed_output)) {
            return Report(
                       "Can't write both VCF and BED output to the same file. Please specify different output files.")
                .context("Unclear output choice");
        }
    } else if (vcf_output && names_a_bed_file(*vcf_output)) {
        MELTOVA_WARN(
            "VCF output file name ends with `.bed`/`.bed.gz`, did you mean to use `--bed` instead of `-o`/`--vcf`? "
            "Assuming you meant `--bed` and switching the output accordingly.",
            log::kv("file", *vcf_output));
        MELTOVA_DEBUG("Switching output from VCF to BED", log::kv("bed", debug_setting(bed_output)),
                      log::kv("vcf", debug_setting(vcf_output)));
        // The moved-from optional still holds a value, so the reset is needed to leave only the
        // BED output set.
        bed_output = std::move(vcf_output);
        vcf_output.reset();
    }
    // Covers a BED-only request given directly as well as one switched over from the VCF setting.
    if (bed_output && !vcf_output) {
        MELTOVA_DEBUG("Only BED output requested, filtering for CpG/de-novo CpG sites only");
        record_filters.cpgs_only = true;
    }
    return success();
}

}  // namespace meltova::call
