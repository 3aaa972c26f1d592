/*
 * Copies a record's fixed columns into an htslib line through BcfLine's setters in the order
 * CHROM, POS, ID, alleles, QUAL. It stops at the first refused step with a report that names that
 * step.
 */
#include "meltova-vcf/fixed_fields.hpp"

#include <string>
#include <string_view>

#include <fmt/format.h>

namespace meltova::vcf {

Status VcfFixedFields::write(BcfLine& record) const {
    if (!record.set_contig(chrom.view())) {
        return Report(fmt::format("Failed to find chromosome {}", chrom.view()))
            .note("Program error: All chromosomes need to be registered in header `##contig`");
    }
    // pos is already 0-based, as htslib stores it, so it is only widened here and not shifted.
    record.set_pos(static_cast<hts_pos_t>(pos));

    // Clearing first makes the IDs replace any already on the line rather than add to them.
    record.clear_ids();
    for (const sequence::ShortString& id : ids) {
        if (!record.add_id(id.view())) return Report("The text contains a NUL byte").context("Failed to push ID");
    }

    record.clear_alleles();
    // Because `refused || ...` short-circuits, no further ALT is added after the first refusal.
    bool refused = !record.add_allele(ref.view());
    for (const sequence::ShortString& alt : alts) {
        // "." stands for no alternative allele: the record then has REF alone.
        if (alt.view() == ".") continue;
        refused = refused || !record.add_allele(alt.view());
    }
    // The message rebuilds the list with "." entries dropped, e.g. REF "A" with ALT {".", "T"}
    // gives "A,T".
    if (refused) {
        std::string alleles(ref.view());
        for (const sequence::ShortString& alt : alts) {
            if (alt.view() == ".") continue;
            alleles += ',';
            alleles += alt.view();
        }
        return Report(fmt::format("htslib refused the alleles {}", alleles)).context("Failed to set alleles");
    }

    // With no qual, nothing is set and the line keeps the QUAL it already holds.
    if (qual) record.set_qual(static_cast<float>(*qual));
    return success();
}

}  // namespace meltova::vcf
