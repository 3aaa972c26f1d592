#pragma once

#include <optional>
#include <string>

#include "meltova-types/base.hpp"
#include "meltova-types/codec/codec.hpp"
#include "metrics/allele_metrics.hpp"
#include "metrics/alt_call.hpp"
#include "metrics/filters.hpp"

namespace meltova::metrics {

// The model score of an alternative allele (Platt-scaled; absent until scored) and the filters it fails.
//
// Thread safety: a value type.
struct AltFilters {
    std::optional<double> ml;
    Filters filters;

    friend bool operator==(const AltFilters&, const AltFilters&) = default;
};

// One alternative allele of a position: its base, its metrics, its score and filters, and the decision on it.
//
// Thread safety: a value type.
struct Alt {
    types::Base base = types::Base::N;
    AlleleMetrics metrics;
    AltFilters filters;
    AltCall call;

    Alt() = default;
    // An allele as the metrics stage makes it: no score, no filters, `Uncalled`.
    Alt(types::Base base, AlleleMetrics metrics) : base(base), metrics(metrics) {}

    friend bool operator==(const Alt&, const Alt&) = default;
};

// "AltFilters { ml: Some(0.93), filters: Filters { ... } }".
std::string debug_string(const AltFilters& filters);
// "Alt { base: T, metrics: AlleleMetrics { ... }, filters: AltFilters { ... }, call: Uncalled }".
std::string debug_string(const Alt& alt);

}  // namespace meltova::metrics

template <>
struct meltova::mpk::Codec<meltova::metrics::AltFilters> {
    using T = meltova::metrics::AltFilters;
    static constexpr std::string_view expecting = "struct AltFilters";
    static constexpr auto fields = std::make_tuple(mpk::field("ml", &T::ml), mpk::field("filters", &T::filters));
};

template <>
struct meltova::mpk::Codec<meltova::metrics::Alt> {
    using T = meltova::metrics::Alt;
    static constexpr std::string_view expecting = "struct Alt";
    static constexpr auto fields = std::make_tuple(mpk::field("base", &T::base), mpk::field("metrics", &T::metrics),
                                                   mpk::field("filters", &T::filters), mpk::field("call", &T::call));
};
