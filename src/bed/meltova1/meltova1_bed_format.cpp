/*
 * Builds calls-BED rows of format meltova1 from pileup metrics and writes them as tab-separated
 * lines. `from_metrics` first filters a position by coverage and CpG tags. It then derives the
 * beta estimate, strand, counts, genotype and Phred scores with the helpers in the anonymous
 * namespace. `write` and `append_to` both go through `format_line`, so the sink and the string get
 * the same text.
 */
#include "bed/meltova1/meltova1_bed_format.hpp"

#include <cmath>
#include <iterator>
#include <variant>

#include <boost/container/small_vector.hpp>
#include <fmt/compile.h>
#include <fmt/format.h>

#include "meltova-vcf/phred.hpp"
#include "utils/logging.hpp"

namespace meltova::bed {

namespace {

constexpr std::string_view kLogTarget = "meltova::bed::meltova1";

// Undetermined leaves the switch and falls to ".", and so does any value outside the three cases.
std::string_view strand_text(CallStrand strand) noexcept {
    switch (strand) {
        case CallStrand::Plus:
            return "+";
        case CallStrand::Minus:
            return "-";
        case CallStrand::Undetermined:
            break;
    }
    return ".";
}

// Chooses the beta for the row's kind. Unknown gives none and no evidence gives the default
// probability. A de novo CpG read for a reference row also gives the default probability. The last
// case holds both betas and reports the one matching `de_novo`.
std::optional<types::Probability> beta_of(const metrics::Methylated& methylated, bool de_novo) {
    using M = metrics::Methylated;
    return std::visit(
        [&](const auto& value) -> std::optional<types::Probability> {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, M::Unknown>) {
                return std::nullopt;
            } else if constexpr (std::is_same_v<T, M::NoEvidence>) {
                return types::Probability();
            } else if constexpr (std::is_same_v<T, M::OriginalCpG>) {
                return value.beta;
            } else if constexpr (std::is_same_v<T, M::DeNovoCpG>) {
                return de_novo ? value.beta : types::Probability();
            } else {
                return de_novo ? value.denovo_beta : value.original_beta;
            }
        },
        methylated.value());
}

// The strand is decided in priority order. First the reference CpG role counts (C is plus, G is
// minus), then the de novo partner role, then the first alternative that becomes a C or G.
// Undetermined is the result when none of these applies.
CallStrand strand_of(const metrics::PileupMetrics& metrics) {
    switch (metrics.pos_metrics.cpg) {
        case metrics::InCpG::C:
            return CallStrand::Plus;
        case metrics::InCpG::G:
            return CallStrand::Minus;
        case metrics::InCpG::No:
            break;
    }
    switch (metrics.pos_metrics.extended.denovo_adj) {
        case metrics::DenovoAdjecent::ThisIsTheMatchingC:
            return CallStrand::Plus;
        case metrics::DenovoAdjecent::ThisIsTheMatchingG:
            return CallStrand::Minus;
        case metrics::DenovoAdjecent::No:
            break;
    }
    for (const metrics::Alt& alt : metrics.alts) {
        if (alt.metrics.denovo == metrics::FormsDenovo::ThisBecomesC) return CallStrand::Plus;
        if (alt.metrics.denovo == metrics::FormsDenovo::ThisBecomesG) return CallStrand::Minus;
    }
    return CallStrand::Undetermined;
}

}  // namespace

namespace {

// The line of `row`: its 15 columns separated by tabs, and "\n".
template <class Out>
void format_line(const Meltova1BedFormat& row, Out out) {
    // `end` is `start + 1` because each row covers one base; the name column is always ".".
    out = fmt::format_to(out, FMT_COMPILE("{}\t{}\t{}\t.\t"), row.chr.view(), row.start, row.start + 1);
    if (row.beta) {
        out = fmt::format_to(out, FMT_COMPILE("{:.2f}"), row.beta->value());
    } else {
        MELTOVA_DEBUG(fmt::format("position {}:{} has no beta value", row.chr.view(), row.start));
        *out++ = '.';
    }
    // The scores pass through `vcf::phred_to_int` and are printed as unsigned whole numbers; the
    // last column is "NEW" for de novo rows and "REF" otherwise.
    fmt::format_to(out, FMT_COMPILE("\t{}\t{}\t{}\t{}\t{}\t{}\t{}/{}\t{}\t{}\t{}\n"), strand_text(row.strand),
                   row.unmod, row.mod, row.no_snp, row.snp, row.coverage, types::to_char(row.genotype.first),
                   types::to_char(row.genotype.second), static_cast<std::uint64_t>(vcf::phred_to_int(row.gt_p_score)),
                   static_cast<std::uint64_t>(vcf::phred_to_int(row.gt_conf_score)), row.de_novo ? "NEW" : "REF");
}

}  // namespace

Status Meltova1BedFormat::write(BedSink& sink) const {
    // The whole line is formatted on the stack and handed to the sink at once.
    fmt::memory_buffer line;
    format_line(*this, std::back_inserter(line));
    return sink.write(std::string_view(line.data(), line.size()));
}

// Uses the same `format_line` as `write`, so both produce the same line.
void Meltova1BedFormat::append_to(std::string& out) const { format_line(*this, std::back_inserter(out)); }

std::optional<Meltova1BedFormat> Meltova1BedFormat::from_metrics(const metrics::PileupMetrics& metrics,
                                                                 const BedRecordsFilterParams& filter) {
    using log::kv;
    const metrics::RecordTags& tags = metrics.tags;
    // Keeps a position only when it is covered (or empty positions are wanted) and it is tagged as
    // a reference CpG, a de novo CpG or a de novo partner. Example: an uncovered CpG with
    // `include_empty` false gives nothing.
    if (!(filter.include_empty || tags.covered) || !(tags.cpg || tags.denovo_cpg || tags.denovo_cpg_partner)) {
        return std::nullopt;
    }
    Meltova1BedFormat row;
    // A position tagged as both a reference and a de novo CpG counts as a reference row.
    row.de_novo = !tags.cpg && (tags.denovo_cpg || tags.denovo_cpg_partner);

    const metrics::PositionMetricsExt& extended = metrics.pos_metrics.extended;
    metrics::GenotypeTag tag;
    // Without a genotype the tag stays default-constructed and both values stay 0, so the scores
    // below are -10·log10(0), positive infinity.
    double likelihood = 0.0;
    double confidence = 0.0;
    if (extended.genotype) {
        tag = extended.genotype->genotype;
        likelihood = extended.genotype->likelihood.value();
        confidence = extended.genotype->confidence.value();
    } else {
        MELTOVA_DEBUG("No genotype for record");
    }

    row.beta = beta_of(extended.methylated, row.de_novo);
    if (!row.beta) {
        MELTOVA_WARN(
            "why no beta?", kv("in_cpg", metrics::debug_string(metrics.pos_metrics.cpg)), kv("de_novo", row.de_novo),
            kv("genotype", extended.genotype ? fmt::format("Some({})", metrics::debug_string(*extended.genotype))
                                             : std::string("None")));
    }
    row.strand = strand_of(metrics);
    row.chr = metrics.pileup.region.region.contig;
    row.start = metrics.pileup.pos;
    row.coverage = metrics.pileup.reads.size();
    const metrics::MethylationEvidenceStrandInfo& counts = extended.methylation_strand_info;
    row.unmod = counts.unmod;
    row.mod = counts.modified;
    row.no_snp = counts.no_snp;
    row.snp = counts.snp;

    // Alternatives keep the order of `metrics.alts`, so allele number 1 is the first alt.
    boost::container::small_vector<types::Base, 4> alternatives;
    for (const metrics::Alt& alt : metrics.alts) alternatives.push_back(alt.base);
    row.genotype = GenotypeString::from_genotype_tag(tag, metrics.pileup.reference_base,
                                                     {alternatives.data(), alternatives.size()});
    // Converts a probability to Phred: a likelihood of 0.01 gives -10·log10(0.01) = 20.
    row.gt_p_score = -10.0 * std::log10(likelihood);
    row.gt_conf_score = -10.0 * std::log10(confidence);
    return row;
}

}  // namespace meltova::bed
