#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "utils/result.hpp"

namespace meltova::sim {

// The reference genome: background composition, CpG islands, repeats and gaps.
struct GenomeParams {
    std::int64_t genome_size = 2'000'000;       // total length of all contigs
    std::int64_t contigs = 4;                   // number of contigs; lengths fall gently from the first to the last
    double gc = 0.405;                          // GC share of the background (islands and repeats add about 0.5 %)
    double cpg_oe = 0.14;                       // CpG o/e of the background (repeat copies raise it to about 0.2)
    std::int64_t isochore_length = 50'000;      // mean length of a region of one background GC share
    double isochore_gc_sd = 0.025;              // standard deviation of the GC share between such regions
    std::int64_t island_spacing = 100'000;      // mean distance between CpG islands
    std::int64_t island_length = 1'000;         // mean CpG island length
    double island_gc = 0.65;                    // GC share inside islands
    double island_cpg_oe = 0.8;                 // CpG observed/expected ratio inside islands
    std::int64_t short_repeat_families = 3;     // number of short dispersed repeat families
    std::int64_t short_repeat_length = 300;     // length of a short repeat element
    std::int64_t short_repeat_spacing = 3'500;  // mean distance between short repeat copies
    std::int64_t long_repeat_families = 2;      // number of long dispersed repeat families
    std::int64_t long_repeat_length = 6'000;    // length of a long repeat element
    std::int64_t long_repeat_spacing = 60'000;  // mean distance between long repeat copies
    std::int64_t repeat_subfamilies = 4;        // subfamilies per family, each a diverged copy of the family element
    double repeat_divergence_min = 0.02;        // least divergence of a copy from its family element
    double repeat_divergence_max = 0.15;        // greatest divergence of a copy from its family element
    double repeat_private_divergence = 0.005;   // greatest divergence of a copy from its subfamily element
    std::int64_t homopolymer_spacing = 2'000;   // mean distance between homopolymers of 8 bases or more
    std::int64_t str_spacing = 4'000;           // mean distance between short tandem repeats
    double gaps_per_mb = 1.0;                   // N gaps per megabase
    std::int64_t gap_length = 2'000;            // mean N gap length
};

// The diploid sample's variants relative to the reference.
struct VariantParams {
    double snv_rate = 0.001;              // SNV sites per base
    double het_fraction = 2.0 / 3.0;      // share of heterozygous sites (SNVs and indels)
    double ti_tv = 2.0;                   // transition/transversion ratio of all SNVs
    double cpg_transition_factor = 10.0;  // C>T rate at CpG relative to the background transition rate
    double cpg_gain_balance = 1.0;        // CpG-creating transitions at TpG/CpA per extra CpG-destroying one
    double multiallelic_fraction = 0.02;  // share of SNV sites with two different alternative alleles
    double indel_rate = 0.0001;           // indel sites per base
    std::int64_t indel_max_length = 10;   // longest indel
    double repeat_indel_factor = 5.0;     // indel rate inside homopolymers and tandem repeats relative to elsewhere
};

// Methylation levels per CpG and haplotype.
struct MethylationParams {
    std::int64_t domain_length = 2'000;          // mean length of a region of one methylation state
    double high_level = 0.90;                    // mean level of methylated regions
    double intermediate_fraction = 0.10;         // share of intermediate regions outside islands
    double unmethylated_fraction = 0.04;         // share of unmethylated regions outside islands
    double island_methylated_fraction = 0.03;    // share of methylated islands
    double island_intermediate_fraction = 0.05;  // share of islands with intermediate methylation
    double allele_specific_fraction = 0.01;      // share of regions methylated on one haplotype only
    double hemimethylated_fraction = 0.02;       // share of CpGs whose two strands are drawn independently
};

// TAPS chemistry and library preparation.
struct ChemistryParams {
    double conversion_efficiency = 0.97;  // probability that a methylated C reads as T
    double false_conversion = 0.002;      // probability that an unmethylated C reads as T
    double end_repair_mean = 1.0;         // mean length filled in without methylation at each fragment's 3' ends
};

// Fragments, reads and sequencing errors.
struct ReadParams {
    std::int64_t read_length = 150;           // bases per read
    double fragment_mean = 320.0;             // mean fragment length
    double fragment_sd = 60.0;                // standard deviation of the fragment length
    double depth = 30.0;                      // mean read depth
    double gc_optimum = 0.45;                 // fragment GC share with the highest coverage
    double gc_bias_sd = 0.2;                  // width of the coverage curve over fragment GC; 0 turns the GC effect off
    double quality_start = 36.0;              // mean Phred quality at the first base
    double quality_end = 30.0;                // mean Phred quality at the last base
    double read2_quality_drop = 1.5;          // how much lower read 2 qualities are on average
    double quality_sd = 2.5;                  // spread of base qualities around the mean
    double low_quality_tail_fraction = 0.03;  // share of reads ending in a low-quality tail
    double duplicate_rate = 0.02;             // share of read pairs that are PCR duplicates
};

// One simulation: every option of `meltova-sim`, with defaults.
struct SimParams {
    std::string out_dir;              // output directory (created when missing)
    std::uint64_t seed = 1;           // master seed: the same seed gives byte-identical outputs
    std::int64_t threads = 0;         // worker threads; 0 means one per processor
    std::string sample_name = "SIM";  // sample name in the VCF and the read group
    GenomeParams genome;
    VariantParams variants;
    MethylationParams methylation;
    ChemistryParams chemistry;
    ReadParams reads;
};

// The outcome of parsing the command line: parameters, or a request for help.
struct ParsedCommandLine {
    SimParams params;
    bool help = false;
};

// Parses `meltova-sim` arguments ("--name value" or "--name=value") and checks every value's range.
Result<ParsedCommandLine> parse_command_line(const std::vector<std::string>& args);

// The help text with every option and its default.
std::string help_text();

}  // namespace meltova::sim
