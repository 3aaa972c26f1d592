#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "metrics/pileup_metrics.hpp"

// Hand-made positions for the per-position stage tests: only the fields the stages read are filled in.
namespace meltova::call_stages_testing {

using metrics::Alt;
using metrics::AltCall;
using metrics::DenovoAdjecent;
using metrics::FormsDenovo;
using metrics::InCpG;
using metrics::PileupMetrics;
using types::Base;

// The metrics of one allele; the defaults pass every filter at the default thresholds.
struct AlleleSpec {
    Base base = Base::T;
    std::uint32_t depth = 10;
    double baseq = 30;
    double mapq = 60;
    double frequency = 0.5;
    double position_in_read = 0.5;
    FormsDenovo denovo = FormsDenovo::No;
};

inline metrics::AlleleMetrics allele(const AlleleSpec& spec) {
    metrics::AlleleMetrics metrics;
    metrics.base = spec.base;
    metrics.depth = spec.depth;
    metrics.baseq = types::RootMeanSquare{spec.baseq};
    metrics.mapq = types::RootMeanSquare{spec.mapq};
    metrics.position_in_read = types::RootMeanSquare{spec.position_in_read};
    metrics.allele_frequency = types::Probability::new_panicky(spec.frequency);
    metrics.denovo = spec.denovo;
    return metrics;
}

// An alternative allele as the scoring step may leave it: an optional score and FILTER ids.
struct AltSpec {
    AlleleSpec allele;
    std::optional<double> ml = std::nullopt;
    std::vector<std::string> filters = {};
    bool own_pass_flag = false;
};

inline Alt alt(const AltSpec& spec) {
    Alt out(spec.allele.base, allele(spec.allele));
    out.filters.ml = spec.ml;
    for (const std::string& id : spec.filters) out.filters.filters.filters.push_back(id);
    out.filters.filters.other_pos_in_denovo_passes = spec.own_pass_flag;
    return out;
}

struct PositionSpec {
    Base reference = Base::C;
    InCpG cpg = InCpG::No;
    std::uint32_t depth = 20;
    double baseq = 30;
    DenovoAdjecent denovo_adj = DenovoAdjecent::No;
    std::uint32_t pos = 100;
    std::vector<AltSpec> alts = {};
};

// A position on chr1 (0-based `pos`) with the given alternative alleles.
inline PileupMetrics position(const PositionSpec& spec) {
    PileupMetrics record;
    record.pileup.region.region = {"chr1", 0, 1000};
    record.pileup.region.last_position = 1000;
    record.pileup.pos = spec.pos;
    record.pileup.reference_base = spec.reference;
    record.pos_metrics =
        metrics::PositionMetrics(spec.depth, types::RootMeanSquare{spec.baseq}, types::RootMeanSquare{60}, 0, spec.cpg);
    record.pos_metrics.extended.denovo_adj = spec.denovo_adj;
    record.ref_metrics = allele({.base = spec.reference, .depth = spec.depth});
    for (const AltSpec& one : spec.alts) record.alts.push_back(alt(one));
    return record;
}

inline std::vector<std::string> ids(const metrics::Filters& filters) {
    std::vector<std::string> out;
    for (const sequence::ShortString& id : filters.filters) out.push_back(id.str());
    return out;
}

}  // namespace meltova::call_stages_testing
