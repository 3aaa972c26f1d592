/*
 * Turns one position's pileup metrics into its VCF records. `assign` sorts the position's alts by
 * call into real variants, methylation evidence and read errors. It builds the main record from
 * the real variants with `main_qual`, `build_info` and `build_format`, then one extra record for
 * each evidence alt and each error alt. The set keeps a pointer to the metrics, set only when
 * every step succeeded, and `to_vec` uses it to pick which records a writer gets.
 */
#include "vcf/vcf_record_set.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <variant>

#include <fmt/format.h>

#include "meltova-types/base.hpp"
#include "meltova-vcf/phred.hpp"
#include "utils/report_hook.hpp"

namespace meltova::vcf_record {

namespace {

using metrics::Alt;
using metrics::AltCall;
using metrics::GenotypeTag;

// The filter id added to extra records whose ML score is missing or below the threshold.
constexpr std::string_view kLowMlScore = "low_ml_score";

// Phred scale of a probability: 0.01 gives 20, 1 gives 0, and 0 gives infinity.
double phred_of(double probability) noexcept { return -10.0 * std::log10(probability); }

// The 1-based place of the position's alt number `allele` (1-based over all alts) among `alts`, if it is there.
std::optional<std::int32_t> record_allele(const metrics::PileupMetrics& metrics, std::span<const Alt* const> alts,
                                          std::uint8_t allele) noexcept {
    // Allele 0 is the reference, and numbers past the position's alt count name nothing, so both
    // give no record allele. Matching is by address, so only an alt of this same metrics object is
    // found. Example: with alts A, C, T and a record made of C and T, allele 3 (T) is found second
    // and gives 2.
    if (allele == 0 || allele > metrics.alts.size()) return std::nullopt;
    const Alt* wanted = &metrics.alts[allele - 1];
    const auto found = std::find(alts.begin(), alts.end(), wanted);
    if (found == alts.end()) return std::nullopt;
    return static_cast<std::int32_t>(found - alts.begin()) + 1;
}

// GT as two unphased alleles; 0/0 when the estimate names none of the record's alleles.
Result<std::pair<std::int32_t, std::int32_t>> genotype_alleles(
    const metrics::PileupMetrics& metrics, std::span<const Alt* const> alts,
    const std::optional<metrics::EstimatedGenotype>& estimate) {
    using Pair = std::pair<std::int32_t, std::int32_t>;
    // Without an estimate the genotype is written as 0/0.
    if (!estimate) return Pair{0, 0};
    const GenotypeTag::Value& value = estimate->genotype.value();
    // A reference-heterozygous estimate whose alt is not in this record, such as an evidence alt
    // seen from the main record, is written 0/0.
    if (const auto* het = std::get_if<GenotypeTag::RefHet>(&value)) {
        const auto k = record_allele(metrics, alts, het->allele);
        return k ? Pair{0, *k} : Pair{0, 0};
    }
    if (const auto* hom = std::get_if<GenotypeTag::HomAlt>(&value)) {
        const auto k = record_allele(metrics, alts, hom->allele);
        return k ? Pair{*k, *k} : Pair{0, 0};
    }
    // For two alts the smaller record index comes first, so 3/1 is written 1/3. When only one of
    // them is in the record it pairs with the reference, and when neither is, the final return
    // gives 0/0.
    if (const auto* het = std::get_if<GenotypeTag::AltHet>(&value)) {
        const auto a = record_allele(metrics, alts, het->first);
        const auto b = record_allele(metrics, alts, het->second);
        if (a && b) {
            // Two distinct alts cannot share one record place, so this case returns an error with
            // the bug report note.
            if (*a == *b) {
                return Report(fmt::format("Genotype with two different alleles expect, but got `{}` twice.", *a))
                    .note(bug_report_note());
            }
            return Pair{std::min(*a, *b), std::max(*a, *b)};
        }
        if (a) return Pair{0, *a};
        if (b) return Pair{0, *b};
    }
    return Pair{0, 0};
}

std::span<const Alt* const> span_of(const AltRefs& alts) noexcept { return {alts.data(), alts.size()}; }

// An alt counts as forming a de novo CpG for any FormsDenovo value other than No.
bool forms_denovo(const Alt& alt) noexcept { return alt.metrics.denovo != metrics::FormsDenovo::No; }

// The main QUAL: 99 without real variants; else the ML QUAL of the best score; else from the error rate over the
// depth.
Result<std::int32_t> main_qual(const metrics::PileupMetrics& metrics, std::span<const Alt* const> variants,
                               const variant_calling::ErrorModel& error_model) {
    // A main record without real variants gets the top QUAL of 99.
    if (variants.empty()) return std::int32_t{99};
    std::optional<double> best;
    // The highest ML score among the real variants sets the QUAL, and variants without a score are
    // passed over. Example: scores 0.9 and 0.99 give ml_qual(0.99), which is -10 log10(0.01) = 20.
    for (const Alt* alt : variants) {
        if (alt->filters.ml && (!best || *alt->filters.ml > *best)) best = alt->filters.ml;
    }
    if (best) return ml_qual(*best);
    // Depth is taken as at least 1, so a zero-depth position divides by 1 instead of 0.
    const double depth = std::max(static_cast<double>(metrics.pos_metrics.depth), 1.0);
    const double ratio = error_model.error_rate().value() / depth;
    // The negated range test also rejects NaN, which compares false both ways. Example: an error
    // rate of 0.01 at depth 10 gives 0.001, which is Phred 30.
    if (!(ratio >= 0.0 && ratio <= 1.0)) {
        return Report("Failed to compute QUAL from error rate").note(fmt::format("error rate over depth: {}", ratio));
    }
    return qual_from_phred(phred_of(ratio));
}

void add_extra_filters(const metrics::PileupMetrics& metrics, const Alt& alt, std::optional<double> ml_threshold,
                       Filters& filters) {
    // An unset threshold adds nothing. With a threshold set, an alt that lacks a score counts as
    // below it. The position's filters come next, then the alt's own filters.
    if (ml_threshold && (!alt.filters.ml || *ml_threshold > *alt.filters.ml)) filters.add(kLowMlScore);
    for (const auto& id : metrics.pos_filters.filters) filters.add(id);
    for (const auto& id : alt.filters.filters.filters) filters.add(id);
}

}  // namespace

std::int32_t qual_from_phred(double phred) noexcept { return vcf::phred_to_int(phred); }

// The error probability is 1 - score. A score of 0.999 gives Phred 30, and a score of 1 gives
// infinity, which qual_from_phred writes as 99.
std::int32_t ml_qual(double score) noexcept { return qual_from_phred(phred_of(1.0 - score)); }

VcfRecordSet::Records VcfRecordSet::to_vec(const record_filters::RecordFilters& filters) const {
    Records records;
    // A set that holds no position, whether fresh or after a failed assign, has nothing to write.
    if (metrics_ == nullptr) return records;
    // The returned pointers point into this set, so they stay valid only until the set is next
    // assigned or destroyed.
    switch (filters.record_scope(metrics_->tags)) {
        case record_filters::RecordScope::None:
            break;
        case record_filters::RecordScope::MainOnly:
            records.push_back(&main_);
            break;
        case record_filters::RecordScope::All:
            records.push_back(&main_);
            for (const Record& extra : extras_) records.push_back(&extra);
            break;
    }
    return records;
}

void build_info(const metrics::PileupMetrics& metrics, std::span<const Alt* const> alts, Info& info) {
    const metrics::PositionMetrics& position = metrics.pos_metrics;
    // Resetting first drops the values of the record's previous position, because the lists below
    // are only appended to.
    info = Info();
    // Each per-allele list gets one entry per allele in record order, with the reference first.
    // Index 0 is REF and index k is the record's k-th ALT.
    auto add_allele = [&info](const metrics::AlleleMetrics& allele) {
        info.allele_read_depth.values.push_back(allele.depth);
        info.strand_bias.values.push_back({allele.strand_count.ot, allele.strand_count.ob});
        info.allele_base_quality.values.push_back(allele.baseq.value);
        info.allele_map_quality.values.push_back(allele.mapq.value);
        info.strand_base_quality.values.push_back({allele.baseq_s.ot.value, allele.baseq_s.ob.value});
        info.strand_mapping_quality.values.push_back({allele.mapq_s.ot.value, allele.mapq_s.ob.value});
        info.position_in_read.values.push_back(allele.position_in_read.value);
        info.num_aligned_bases.values.push_back(allele.num_aligned_bases.value);
        info.num_indels.values.push_back(allele.num_indels.value);
    };
    add_allele(metrics.ref_metrics);
    for (const Alt* alt : alts) {
        add_allele(alt->metrics);
        // Allele frequency has no reference entry, so its values line up with the ALT alleles
        // only.
        info.allele_frequency.values.push_back(alt->metrics.allele_frequency.value());
    }
    info.base_quality.value = position.baseq;
    info.read_depth.value = position.depth;
    info.mapping_quality.value = position.mapq;
    info.mapping_quality0.value = position.mapq0;
    // The output has one sample, so this value is 1.
    info.samples_with_data.value = 1;
    info.sequence_context = metrics.pileup.context;
    info.entropy.values = {position.extended.region_entropy};
    info.methylation_strand_info = position.extended.methylation_strand_info;
    info.cpg = position.cpg;
    // A position that is the de novo candidate or its partner gets a candidate. Its forming allele
    // is the first record alt that forms a de novo CpG, and it stays empty when this record holds
    // no such alt.
    if (metrics.tags.denovo_cpg || metrics.tags.denovo_cpg_partner) {
        DeNovoCpGCandidate candidate{metrics.pileup.reference_base, std::nullopt};
        const auto forming = std::find_if(alts.begin(), alts.end(), [](const Alt* alt) { return forms_denovo(*alt); });
        if (forming != alts.end()) candidate.forming_allele = (*forming)->base;
        info.denovo_cpg = candidate;
    }
}

std::optional<metrics::EstimatedGenotype> estimate_genotype(const metrics::PileupMetrics& metrics,
                                                            std::optional<double> ml_threshold,
                                                            const variant_calling::ErrorModel& model) {
    return metrics.estimate_genotype(ml_threshold, model);
}

Status build_format(const metrics::PileupMetrics& metrics, std::span<const Alt* const> alts, bool methylation_evidence,
                    std::optional<double> ml_threshold, GenotypeEstimator estimate_genotype, Format& format) {
    const auto estimate = estimate_genotype(
        metrics, ml_threshold, variant_calling::ErrorModel::instrument(variant_calling::ErrorModel::Kind::Novaseq6000));
    // The estimate is of the whole position, and genotype_alleles maps it onto this record's
    // alleles.
    MELTOVA_TRY_ASSIGN(const auto gt, genotype_alleles(metrics, alts, estimate));

    format = Format();
    format.genotype.alleles = {vcf::GenotypeAllele::unphased(gt.first), vcf::GenotypeAllele::unphased(gt.second)};
    const double infinity = std::numeric_limits<double>::infinity();
    // A missing estimate writes an infinite Phred for both likelihood and confidence. Otherwise
    // each probability p becomes -10 log10(p), so 0.5 gives about 3.
    format.likelihoods = {vcf::Phred{estimate ? phred_of(estimate->likelihood.value()) : infinity}};
    format.confidences = {vcf::Phred{estimate ? phred_of(estimate->confidence.value()) : infinity}};
    // DP here counts the reads in the pileup, not the position depth used in INFO.
    format.read_depth.value = metrics.pileup.reads.size();

    const metrics::PositionMetrics& position = metrics.pos_metrics;
    // This looks at all of the position's alts, not only the record's. An extra record therefore
    // also carries methylation when another alt forms a de novo CpG.
    const bool any_denovo = std::any_of(metrics.alts.begin(), metrics.alts.end(), forms_denovo);
    if (position.extended.denovo_adj != metrics::DenovoAdjecent::No || any_denovo || methylation_evidence ||
        position.cpg != metrics::InCpG::No) {
        format.methylation = position.extended.methylated;
    }
    // ML scores are written only when some record alt has one. Then every alt gets a value, with a
    // missing score written as 0, so the list stays aligned with ALT.
    if (std::any_of(alts.begin(), alts.end(), [](const Alt* alt) { return alt->filters.ml.has_value(); })) {
        for (const Alt* alt : alts) format.ml_scores.push_back(alt->filters.ml.value_or(0.0));
    }
    return success();
}

Status VcfRecordSet::assign(const metrics::PileupMetrics& metrics, std::optional<double> ml_threshold,
                            const variant_calling::ErrorModel& error_model, GenotypeEstimator estimate_genotype) {
    // Cleared first so that any failure below leaves a set that `to_vec` treats as empty. It is
    // set again only at the end.
    metrics_ = nullptr;
    AltRefs variants;
    AltRefs evidence;
    AltRefs errors;
    for (const Alt& alt : metrics.alts) {
        // Alts are sorted by variant index. The static_assert below ties each index to its call
        // type, so any index past 2 is taken as a read error.
        switch (alt.call.index()) {
            case 0:
                // An Uncalled alt ends the whole position with an error before any record is
                // touched.
                return Report(fmt::format("Alt {} at position {} is Uncalled - this should not happen",
                                          types::to_char(alt.base), metrics.pileup.pos));
            case 1:
                variants.push_back(&alt);
                break;
            case 2:
                evidence.push_back(&alt);
                break;
            default:
                errors.push_back(&alt);
                break;
        }
    }
    static_assert(std::is_same_v<std::variant_alternative_t<0, AltCall::Value>, AltCall::Uncalled> &&
                  std::is_same_v<std::variant_alternative_t<1, AltCall::Value>, AltCall::RealVariant> &&
                  std::is_same_v<std::variant_alternative_t<2, AltCall::Value>, AltCall::MethylationEvidenceOnly> &&
                  std::is_same_v<std::variant_alternative_t<3, AltCall::Value>, AltCall::ReadError>);

    const char ref_letter = types::to_char(metrics.pileup.reference_base);
    // Resets the parts of a reused record that are appended to or optional, and sizes samples to
    // the one output sample. INFO and FORMAT are reset by build_info and build_format.
    const auto start = [&](Record& record) {
        record.fixed.chrom = metrics.pileup.region.region.contig;
        record.fixed.pos = metrics.pileup.pos;
        record.fixed.ref = sequence::ShortString(std::string_view(&ref_letter, 1));
        record.fixed.alts.clear();
        record.fixed.qual.reset();
        record.filters.clear();
        record.samples.resize(1);
    };
    const auto letter = [](const Alt* alt) {
        const char base = types::to_char(alt->base);
        return sequence::ShortString(std::string_view(&base, 1));
    };

    start(main_);
    for (const Alt* alt : variants) main_.fixed.alts.push_back(letter(alt));
    // With no real variant the main record's ALT is ".", and main_qual then gives it a QUAL of 99.
    if (variants.empty()) main_.fixed.alts.push_back(".");
    MELTOVA_TRY_ASSIGN(main_.fixed.qual, main_qual(metrics, span_of(variants), error_model));
    build_info(metrics, span_of(variants), main_.info);
    // The main record's FORMAT gets methylation when any alt is methylation evidence, even though
    // those alts sit in extra records.
    MELTOVA_TRY(build_format(metrics, span_of(variants), !evidence.empty(), ml_threshold, estimate_genotype,
                             main_.samples.front()));
    // The main record always gets PASS, and the other filter ids go only on the extras.
    main_.filters.add(vcf::kPassFilter.id);

    // Resizing keeps earlier records for reuse. Evidence records fill the first slots and error
    // records fill the rest.
    extras_.resize(evidence.size() + errors.size());
    std::size_t next = 0;
    for (const AltRefs* group : {&evidence, &errors}) {
        for (const Alt* alt : *group) {
            const Alt* const single[] = {alt};
            Record& extra = extras_[next++];
            start(extra);
            extra.fixed.alts.push_back(letter(alt));
            // An extra alt without an ML score keeps the empty QUAL that start left.
            if (alt->filters.ml) extra.fixed.qual = ml_qual(*alt->filters.ml);
            build_info(metrics, single, extra.info);
            // Extras pass false for methylation evidence, so their methylation FORMAT depends only
            // on CpG and de novo state.
            MELTOVA_TRY(build_format(metrics, single, false, ml_threshold, estimate_genotype, extra.samples.front()));
            add_extra_filters(metrics, *alt, ml_threshold, extra.filters);
        }
    }
    // Only now does the set belong to this position. An error above returned with metrics_ still
    // null, while main_ and extras_ may hold partial values.
    metrics_ = &metrics;
    return success();
}

Result<VcfRecordSet> to_vcf_records(const metrics::PileupMetrics& metrics, std::optional<double> ml_threshold,
                                    const variant_calling::ErrorModel& error_model,
                                    GenotypeEstimator estimate_genotype) {
    // A fresh set, so the result holds only this position's records.
    VcfRecordSet set;
    MELTOVA_TRY(set.assign(metrics, ml_threshold, error_model, estimate_genotype));
    return set;
}

}  // namespace meltova::vcf_record
