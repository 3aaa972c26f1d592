/*
 * Builds repeat families from one random consensus element and draws copies of them. generate
 * mutates the consensus into subfamilies whose divergences are spread over equal bins. make_copy
 * picks a subfamily, adds a private divergence, may cut the copy's front, appends a poly-A run and
 * may flip the strand.
 */
#include "repeat_family.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "background_model.hpp"
#include "genome.hpp"

namespace meltova::sim {

RepeatFamily RepeatFamily::generate(std::string name, const Options& options, Rng& rng) {
    RepeatFamily family;
    family.name_ = std::move(name);
    family.options_ = options;
    std::string element;
    element.reserve(static_cast<std::size_t>(options.length));
    BackgroundModel(options.gc, options.cpg_oe).append(element, options.length, rng);
    const double low = options.divergence_min;
    const double high = std::max(low, options.divergence_max - options.private_divergence);
    const auto count = static_cast<std::size_t>(options.subfamilies);
    for (std::size_t i = 0; i < count; ++i) {
        // Subfamily i draws its divergence inside the i-th of count equal bins of [low, high]:
        // with 4 subfamilies over [0.05, 0.25], the second lies in [0.10, 0.15]. high leaves room
        // for the private divergence that copies add.
        const double divergence = low + (high - low) * (static_cast<double>(i) + rng.uniform()) / count;
        family.subfamilies_.push_back(mutate(element, divergence, rng));
        family.divergences_.push_back(divergence);
    }
    return family;
}

std::string RepeatFamily::make_copy(Rng& rng, std::string& label) const {
    const std::size_t sub = rng.below(subfamilies_.size());
    const double private_divergence = rng.uniform(0.0, options_.private_divergence);
    std::string copy = mutate(subfamilies_[sub], private_divergence, rng);
    if (rng.chance(options_.truncated_fraction)) {
        // Keeps 10% to 100% of the copy plus one base, erasing from the front; the min stops keep
        // from exceeding the copy's size.
        const auto keep = static_cast<std::size_t>(rng.uniform(0.1, 1.0) * static_cast<double>(copy.size())) + 1;
        copy.erase(0, copy.size() - std::min(keep, copy.size()));
    }
    copy.append(static_cast<std::size_t>(rng.between(5, 25)), 'A');
    if (rng.coin()) reverse_complement(copy);
    // The label gives the family, the 1-based subfamily and the subfamily's divergence plus the
    // copy's private divergence.
    label = fmt::format("{}/{}:{:.3f}", name_, sub + 1, divergences_[sub] + private_divergence);
    return copy;
}

}  // namespace meltova::sim
