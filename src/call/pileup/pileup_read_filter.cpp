/*
 * Builds a pileup read filter from the calling parameters' flag masks and unpaired switch, plus a
 * tag requirement that the caller supplies.
 */
#include "call/pileup/pileup_read_filter.hpp"

#include <utility>

namespace meltova::pileup {

PileupReadFilter PileupReadFilter::create(const variant_calling::VariantCallingParams& params,
                                          require_tags::TagRequirement requirement) {
    // The requirement is moved in, which uses up the caller's copy.
    return PileupReadFilter{std::move(requirement), params.read_flags.include_flags, params.read_flags.exclude_flags,
                            params.unpaired};
}

}  // namespace meltova::pileup
