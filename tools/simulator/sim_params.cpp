/*
 * Turns meltova-sim arguments into a SimParams. A table maps each option name to a pointer into
 * the parameter struct, with its inclusive range and help line. assign parses one text value into
 * the pointed-to field by the field's type, and check enforces rules that involve several fields.
 * parse_command_line and help_text each build the table over their own SimParams, so parsing
 * writes straight into the result it returns and help shows the defaults of a freshly constructed
 * struct.
 */
#include "sim_params.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>
#include <system_error>
#include <variant>

#include <fmt/format.h>

namespace meltova::sim {
namespace {

using Target = std::variant<double*, std::int64_t*, std::uint64_t*, std::string*>;

// One option row. target points into the SimParams the table was built for, so a row is only
// usable while that struct lives; min and max are ignored for string targets, which is why those
// rows carry 0, 0.
struct OptionSpec {
    std::string_view name;
    Target target;
    double min;
    double max;
    std::string_view help;
};

constexpr double kInf = std::numeric_limits<double>::infinity();

// Returning pointers rather than values lets parsing and help share one table. Lookup keeps the
// last row whose name matches, so names must be distinct, and the row order is the order of the
// help listing.
std::vector<OptionSpec> option_table(SimParams& p) {
    GenomeParams& g = p.genome;
    VariantParams& v = p.variants;
    MethylationParams& m = p.methylation;
    ChemistryParams& c = p.chemistry;
    ReadParams& r = p.reads;
    return {
        {"out", &p.out_dir, 0, 0, "output directory (required; created when missing)"},
        {"seed", &p.seed, 0, kInf, "master seed"},
        {"threads", &p.threads, 0, 1024, "worker threads, 0 for one per processor (output does not depend on it)"},
        {"sample-name", &p.sample_name, 0, 0, "sample name in the VCF and the read group"},
        {"genome-size", &g.genome_size, 1'000, 4e9, "total reference length"},
        {"contigs", &g.contigs, 1, 1'000, "number of contigs"},
        {"gc", &g.gc, 0.2, 0.8, "GC share of the background sequence (islands and repeats add about 0.5 %)"},
        {"cpg-oe", &g.cpg_oe, 0, 1, "CpG o/e of the background (repeat copies raise it to about 0.2)"},
        {"isochore-length", &g.isochore_length, 1'000, 1e9, "mean length of a region of one background GC share"},
        {"isochore-gc-sd", &g.isochore_gc_sd, 0, 0.1, "standard deviation of the GC share between regions"},
        {"island-spacing", &g.island_spacing, 1'000, 1e9, "mean distance between CpG islands"},
        {"island-length", &g.island_length, 100, 100'000, "mean CpG island length"},
        {"island-gc", &g.island_gc, 0.2, 0.8, "GC share inside islands"},
        {"island-cpg-oe", &g.island_cpg_oe, 0, 1, "CpG observed/expected ratio inside islands"},
        {"short-repeat-families", &g.short_repeat_families, 0, 100, "number of short repeat families"},
        {"short-repeat-length", &g.short_repeat_length, 50, 100'000, "short repeat element length"},
        {"short-repeat-spacing", &g.short_repeat_spacing, 100, 1e9, "mean distance between short repeat copies"},
        {"long-repeat-families", &g.long_repeat_families, 0, 100, "number of long repeat families"},
        {"long-repeat-length", &g.long_repeat_length, 50, 100'000, "long repeat element length"},
        {"long-repeat-spacing", &g.long_repeat_spacing, 100, 1e9, "mean distance between long repeat copies"},
        {"repeat-subfamilies", &g.repeat_subfamilies, 1, 100, "subfamilies per repeat family"},
        {"repeat-divergence-min", &g.repeat_divergence_min, 0, 0.5, "least divergence of a copy from its family"},
        {"repeat-divergence-max", &g.repeat_divergence_max, 0, 0.5, "greatest divergence of a copy from its family"},
        {"repeat-private-divergence", &g.repeat_private_divergence, 0, 0.5,
         "greatest divergence of a copy from its subfamily"},
        {"homopolymer-spacing", &g.homopolymer_spacing, 10, 1e9, "mean distance between homopolymers"},
        {"str-spacing", &g.str_spacing, 10, 1e9, "mean distance between short tandem repeats"},
        {"gaps-per-mb", &g.gaps_per_mb, 0, 100, "N gaps per megabase"},
        {"gap-length", &g.gap_length, 1, 1e7, "mean N gap length"},
        {"snv-rate", &v.snv_rate, 0, 0.05, "SNV sites per base"},
        {"het-fraction", &v.het_fraction, 0, 1, "share of heterozygous variant sites"},
        {"ti-tv", &v.ti_tv, 0.1, 20, "transition/transversion ratio of SNVs"},
        {"cpg-transition-factor", &v.cpg_transition_factor, 1, 100, "C>T rate at CpG relative to other transitions"},
        {"cpg-gain-balance", &v.cpg_gain_balance, 0, 10,
         "CpG-creating transitions at TpG/CpA per extra CpG-destroying one"},
        {"multiallelic-fraction", &v.multiallelic_fraction, 0, 1, "share of SNV sites with two alternative alleles"},
        {"indel-rate", &v.indel_rate, 0, 0.01, "indel sites per base"},
        {"indel-max-length", &v.indel_max_length, 1, 50, "longest indel"},
        {"repeat-indel-factor", &v.repeat_indel_factor, 0, 100,
         "indel rate in homopolymers and tandem repeats, relative"},
        {"methylation-domain-length", &m.domain_length, 10, 1e9, "mean length of a region of one methylation state"},
        {"methylation-high-level", &m.high_level, 0, 1, "mean level of methylated regions"},
        {"intermediate-fraction", &m.intermediate_fraction, 0, 1, "share of intermediate regions outside islands"},
        {"unmethylated-fraction", &m.unmethylated_fraction, 0, 1, "share of unmethylated regions outside islands"},
        {"island-methylated-fraction", &m.island_methylated_fraction, 0, 1, "share of methylated islands"},
        {"island-intermediate-fraction", &m.island_intermediate_fraction, 0, 1,
         "share of islands with intermediate methylation"},
        {"allele-specific-fraction", &m.allele_specific_fraction, 0, 1, "share of regions methylated on one haplotype"},
        {"hemimethylated-fraction", &m.hemimethylated_fraction, 0, 1,
         "share of CpGs whose strands are drawn independently"},
        {"conversion-efficiency", &c.conversion_efficiency, 0, 1, "probability that a methylated C reads as T"},
        {"false-conversion", &c.false_conversion, 0, 1, "probability that an unmethylated C reads as T"},
        {"end-repair-mean", &c.end_repair_mean, 0, 50, "mean unmethylated fill-in length at fragment 3' ends"},
        {"read-length", &r.read_length, 30, 1'000, "bases per read"},
        {"fragment-mean", &r.fragment_mean, 50, 10'000, "mean fragment length"},
        {"fragment-sd", &r.fragment_sd, 0, 5'000, "standard deviation of the fragment length"},
        {"depth", &r.depth, 0, 10'000, "mean read depth"},
        {"gc-optimum", &r.gc_optimum, 0, 1, "fragment GC share with the highest coverage"},
        {"gc-bias-sd", &r.gc_bias_sd, 0, 10, "width of the coverage curve over fragment GC (0: no GC effect)"},
        {"quality-start", &r.quality_start, 2, 41, "mean Phred quality at the first base"},
        {"quality-end", &r.quality_end, 2, 41, "mean Phred quality at the last base"},
        {"read2-quality-drop", &r.read2_quality_drop, 0, 30, "how much lower read 2 qualities are on average"},
        {"quality-sd", &r.quality_sd, 0, 20, "spread of base qualities around the mean"},
        {"low-quality-tail-fraction", &r.low_quality_tail_fraction, 0, 1, "share of reads with a low-quality tail"},
        {"duplicate-rate", &r.duplicate_rate, 0, 0.9, "share of read pairs that are PCR duplicates"},
    };
}

// Numbers go through fmt's default formatting, such as 0.405 or 2000000. An empty string comes
// back empty, which help_text treats as having no default, as for --out.
std::string render_value(const Target& target) {
    return std::visit(
        [](auto* value) -> std::string {
            if constexpr (std::is_same_v<decltype(value), std::string*>) {
                return value->empty() ? std::string() : *value;
            } else {
                return fmt::format("{}", *value);
            }
        },
        target);
}

// Leaves the field untouched on any error, so a failed option never assigns part of a value.
Status assign(const OptionSpec& spec, std::string_view text) {
    const auto out_of_range = [&] {
        return Report(fmt::format("Value '{}' of --{} is outside [{}, {}]", text, spec.name, spec.min, spec.max));
    };
    const auto not_a_number = [&](std::string_view kind) {
        return Report(fmt::format("Value '{}' of --{} is not {}", text, spec.name, kind));
    };
    const char* first = text.data();
    const char* last = text.data() + text.size();
    return std::visit(
        [&](auto* value) -> Status {
            using T = std::remove_pointer_t<decltype(value)>;
            if constexpr (std::is_same_v<T, std::string>) {
                if (text.empty()) return Report(fmt::format("--{} needs a non-empty value", spec.name));
                *value = std::string(text);
                return success();
            } else {
                T parsed{};
                // from_chars takes no leading whitespace or '+', and no '-' for unsigned types,
                // and the end check rejects trailing text, so '30x' or '1e3' for an integer option
                // fails as not a whole number.
                const auto [end, ec] = std::from_chars(first, last, parsed);
                if (ec != std::errc() || end != last) {
                    return not_a_number(std::is_floating_point_v<T> ? "a number" : "a whole number");
                }
                // from_chars accepts 'inf' and 'nan' for doubles. Rejecting them here also keeps
                // NaN from the range test below, where every comparison with NaN is false and it
                // would pass.
                if constexpr (std::is_floating_point_v<T>) {
                    if (!std::isfinite(parsed)) return not_a_number("a finite number");
                }
                // Every numeric type is range-tested as a double. With kInf as max any uint64 seed
                // passes, while --threads -1 fails because -1 < 0.
                const auto as_double = static_cast<double>(parsed);
                if (as_double < spec.min || as_double > spec.max) return out_of_range();
                *value = parsed;
                return success();
            }
        },
        spec.target);
}

// Rules that span several fields and so cannot be a per-row range; they run once after all options
// are assigned, so the order of options on the command line does not matter.
Status check(const SimParams& p) {
    if (p.out_dir.empty()) return Report("The output directory is missing").suggestion("Give it with --out DIR");
    const GenomeParams& g = p.genome;
    if (g.repeat_divergence_min > g.repeat_divergence_max) {
        return Report("--repeat-divergence-min is greater than --repeat-divergence-max");
    }
    // Integer division: the defaults give 2,000,000 / 4 = 500,000, while --genome-size 5000 with
    // --contigs 6 gives 833 and is refused. contigs is at least 1 by its range, so this never
    // divides by zero.
    if (g.genome_size / g.contigs < 1'000) return Report("Every contig must be at least 1000 bases long");
    const MethylationParams& m = p.methylation;
    if (m.intermediate_fraction + m.unmethylated_fraction > 1.0) {
        return Report("--intermediate-fraction and --unmethylated-fraction add up to more than 1");
    }
    if (m.island_methylated_fraction + m.island_intermediate_fraction > 1.0) {
        return Report("--island-methylated-fraction and --island-intermediate-fraction add up to more than 1");
    }
    // Indels in repeats occur at indel_rate times repeat_indel_factor, so this bounds the worst
    // per-base variant probability. The defaults give 0.001 + 0.0001 * 5 = 0.0015, while the row
    // ranges alone would allow 0.05 + 0.01 * 100 = 1.05.
    if (p.variants.snv_rate + p.variants.indel_rate * p.variants.repeat_indel_factor > 0.2) {
        return Report("The variant rates are too high for non-overlapping variants");
    }
    return success();
}

}  // namespace

// Reads options left to right and returns the first error it meets. An option given twice keeps
// its last value. Bare words and single-dash arguments other than -h are errors.
Result<ParsedCommandLine> parse_command_line(const std::vector<std::string>& args) {
    ParsedCommandLine parsed;
    const std::vector<OptionSpec> table = option_table(parsed.params);
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        // Returns with whatever was parsed so far and skips check, so --help works without --out;
        // arguments after it are never looked at.
        if (arg == "-h" || arg == "--help") {
            parsed.help = true;
            return parsed;
        }
        if (arg.substr(0, 2) != "--") return Report(fmt::format("Unexpected argument '{}'", arg));
        arg.remove_prefix(2);
        std::string_view name = arg;
        std::string_view value;
        bool has_value = false;
        // Splits at the first '=', so the value may itself contain '='. --depth=30 gives name
        // depth and value 30, while --depth= gives an empty value that assign rejects.
        if (const auto eq = arg.find('='); eq != std::string_view::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            has_value = true;
        }
        const OptionSpec* spec = nullptr;
        for (const auto& candidate : table) {
            if (candidate.name == name) spec = &candidate;
        }
        if (spec == nullptr) {
            return Report(fmt::format("Unknown option '--{}'", name)).suggestion("Run meltova-sim --help");
        }
        // The next argument is taken as the value whatever it looks like, so --out --seed sets the
        // output directory to '--seed'.
        if (!has_value) {
            if (i + 1 >= args.size()) return Report(fmt::format("Option --{} needs a value", name));
            value = args[++i];
        }
        MELTOVA_TRY(assign(*spec, value));
    }
    MELTOVA_TRY(check(parsed.params));
    return parsed;
}

// Defaults come from a fresh SimParams read through the same table, so the listed defaults always
// match the struct's initializers; the name column is padded to 30 characters.
std::string help_text() {
    SimParams defaults;
    std::string text =
        "meltova-sim: simulates a reference, a diploid methylated sample and directional TAPS paired-end reads with\n"
        "their truth. The same seed gives byte-identical outputs for any thread count.\n\n"
        "Usage: meltova-sim --out DIR [--name value | --name=value]...\n\n"
        "Outputs in DIR: ref.fa(.fai), reads_R1.fastq.gz, reads_R2.fastq.gz, truth.bam(.bai), truth.vcf.gz(.csi),\n"
        "methylation.bed.gz(.tbi), features.bed\n\nOptions (default in brackets):\n";
    for (const auto& spec : option_table(defaults)) {
        const std::string value = render_value(spec.target);
        text +=
            fmt::format("  --{:<30} {}{}\n", spec.name, spec.help, value.empty() ? "" : fmt::format(" [{}]", value));
    }
    // --help takes no value and has no table row, so it is appended by hand.
    text += fmt::format("  --{:<30} {}\n", "help", "print this help");
    return text;
}

}  // namespace meltova::sim
