/*
 * Builds pileup metrics by hand for a single covered CpG position, then round-trips records
 * through a real file. allele, alt and position give every metric a fixed value, so tests only
 * choose bases, calls, ML values and depths. query reports any build, add or close failure through
 * an empty result.
 */
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "call/pileup/simple_reads.hpp"
#include "meltova-vcf/vcf_builder.hpp"
#include "metrics/pileup_metrics.hpp"
#include "vcf/record.hpp"
#include "vcf_test_support.hpp"

// Hand-made positions and a VCF file to write their records into, for the record tests.
namespace meltova::vcf_records_testing {

using metrics::Alt;
using metrics::AltCall;
using metrics::PileupMetrics;
using types::Base;
using types::Probability;
using types::RootMeanSquare;

// Every allele gets base quality 30 and mapping quality 60, both with zero spread, and puts its
// whole depth in the first strand count and zero in the second.
inline metrics::AlleleMetrics allele(Base base, std::uint32_t depth, double frequency) {
    metrics::AlleleMetrics metrics;
    metrics.base = base;
    metrics.depth = depth;
    metrics.baseq = RootMeanSquare{30};
    metrics.mapq = RootMeanSquare{60};
    metrics.strand_count = {base, depth, 0};
    metrics.baseq_s = {base, RootMeanSquare{30}, RootMeanSquare{0}};
    metrics.mapq_s = {base, RootMeanSquare{60}, RootMeanSquare{0}};
    metrics.num_aligned_bases = RootMeanSquare{100};
    metrics.position_in_read = RootMeanSquare{0.5};
    metrics.allele_frequency = Probability::new_panicky(frequency);
    return metrics;
}

inline Alt alt(Base base, AltCall call, std::optional<double> ml = std::nullopt,
               std::vector<std::string> filters = {}) {
    // Each alt carries depth 2 and frequency 0.2; position relies on this when it takes two reads
    // per alt from the reference depth.
    Alt out(base, allele(base, 2, 0.2));
    out.call = call;
    out.filters.ml = ml;
    // Filter ids are appended to the nested list in the given order.
    for (const std::string& id : filters) out.filters.filters.filters.push_back(id);
    return out;
}

// A covered reference C of a CpG at chr1:101 (0-based 100) with `depth` reads and the given alts.
inline PileupMetrics position(std::vector<Alt> alts = {}, std::uint32_t depth = 10) {
    PileupMetrics metrics;
    metrics.pileup.region.region = {"chr1", 0, 1000};
    metrics.pileup.region.last_position = 1000;
    metrics.pileup.pos = 100;
    metrics.pileup.reference_base = Base::C;
    metrics.pileup.context = {Base::A, Base::T, Base::C, Base::G, Base::A};
    metrics.pileup.reads = pileup::SimpleReads(std::vector<pileup::SimpleRead>(depth));
    metrics.pos_metrics = metrics::PositionMetrics(depth, RootMeanSquare{30}, RootMeanSquare{60}, 0, metrics::InCpG::C);
    // The reference depth is what the alts leave: depth 10 with one alt gives 8.
    metrics.ref_metrics = allele(Base::C, depth - 2 * static_cast<std::uint32_t>(alts.size()), 0.8);
    for (Alt& one : alts) metrics.alts.push_back(std::move(one));
    // The position is tagged covered and CpG, with no de novo, partner or variant tag, even when
    // alts are given.
    metrics.tags = {true, true, true, false, false, false};
    return metrics;
}

// Writes records to a VCF file (contig chr1 of 1000 bases, sample "sample") with every field enabled, and reads
// columns back with `bcftools query -f format`.
inline std::vector<std::string> query(const std::vector<const vcf_record::Record*>& records, const std::string& format,
                                      std::string* failure = nullptr) {
    vcf_testing::TempDir dir;
    const std::string path = dir.file("records.vcf");
    const sequence::Contig contigs[] = {{"chr1", 1000}};
    const sequence::ShortString samples[] = {"sample"};
    auto file =
        vcf::VcfBuilder(path, vcf::VcfBuilder::Format::Vcf, true, 1).build<vcf_record::Record>(contigs, samples);
    // Each failure stores its one-line error in *failure when a pointer is given and returns an
    // empty list; a bcftools failure returns the single line "bcftools failed" instead.
    if (!file.ok()) {
        if (failure) *failure = file.error().one_line();
        return {};
    }
    file->set_config(vcf_record::FieldConfig::all_fields());
    for (const vcf_record::Record* record : records) {
        const Status added = file->add(*record);
        if (!added.ok()) {
            if (failure) *failure = added.error().one_line();
            return {};
        }
    }
    // Closing must succeed before bcftools reads the file.
    if (const Status closed = file->close(); !closed.ok()) {
        if (failure) *failure = closed.error().one_line();
        return {};
    }
    // Single quotes keep the shell from touching the format's % fields and backslash escapes, so
    // bcftools receives them unchanged.
    const auto run = vcf_testing::run_command("bcftools query -f '" + format + "' '" + path + "'");
    if (run.status != 0) return {"bcftools failed"};
    return vcf_testing::lines_of(run.output);
}

}  // namespace meltova::vcf_records_testing
