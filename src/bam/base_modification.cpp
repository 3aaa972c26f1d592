/*
 * Builds the methylation tags of a rewritten read: the cytosine context from a reference window,
 * MM skip counts with ML probabilities, and the legacy XR/XG/XM strings. calculate_mm_skips turns
 * read positions into the skips that MethylatedPositions writes as MM, with one ML value per skip.
 * Every tag writer here refuses a tag the record already carries rather than replacing it.
 */
#include "bam/base_modification.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>

#include <fmt/format.h>

#include "meltova-types/base.hpp"
#include "utils/logging.hpp"

namespace meltova::bam {

namespace {

constexpr std::string_view kLogTarget = "meltova::bam::base_modification";

// 255 is the top of the ML scale, so each listed base is marked as modified with full probability.
constexpr std::uint8_t kModifiedProbability = 255;
// Up to this many ordinals an insertion sort is used instead of std::sort; both give the same
// order.
constexpr std::size_t kInsertionSortLimit = 20;

// The `pos < start` test comes first so the subtraction cannot wrap. With start 100 and 3 bases,
// positions 100 to 102 are looked up, while 99 and 103 give N.
types::Base base_at(const ContextWindow& window, std::uint64_t pos) {
    if (pos < window.start || pos - window.start >= window.bases.size()) return types::Base::N;
    return types::base_from_char(static_cast<char>(window.bases[pos - window.start]));
}

// Appends a string tag, refusing a tag that the record already carries.
Status append_string(bam1_t* record, const char tag[2], std::string_view value) {
    // bam_aux_append does not look for an existing tag, so without this check a second copy would
    // be added.
    if (bam_aux_get(record, tag) != nullptr) return Report(fmt::format("tag {:.2} is already present", tag));
    const std::string text(value);
    // The length counts the terminating NUL that a Z tag stores; the copy into `text` supplies it,
    // as a string_view need not end in one.
    if (bam_aux_append(record, tag, 'Z', static_cast<int>(text.size() + 1),
                       reinterpret_cast<const std::uint8_t*>(text.c_str())) != 0) {
        return Report::from_errno(errno).context(fmt::format("htslib could not append tag {:.2}", tag));
    }
    return success();
}

}  // namespace

CytosineContext determine_context(std::uint32_t pos, types::Strand strand, const ContextWindow& window) {
    switch (strand) {
        case types::Strand::OT:
            // Widening to 64 bits keeps pos + 1 and pos + 2 from wrapping at the top of the 32-bit
            // range.
            if (base_at(window, std::uint64_t{pos} + 1) == types::Base::G) return CytosineContext::CpG;
            if (base_at(window, std::uint64_t{pos} + 2) == types::Base::G) return CytosineContext::CHG;
            return CytosineContext::CHH;
        case types::Strand::OB:
            // On OB the context bases lie to the left; position 0 has none, and at position 1 only
            // pos - 1 is looked at.
            if (pos == 0) return CytosineContext::CHH;
            if (base_at(window, pos - 1) == types::Base::C) return CytosineContext::CpG;
            if (pos >= 2 && base_at(window, pos - 2) == types::Base::C) return CytosineContext::CHG;
            return CytosineContext::CHH;
        case types::Strand::Unknown:
            break;
    }
    // Reached for Unknown and for any strand value outside the listed cases.
    MELTOVA_WARN("determine_context called with Unknown strand, defaulting to CHH", log::kv("pos", pos));
    return CytosineContext::CHH;
}

SkipList calculate_mm_skips(std::string_view letters, char base, std::span<const std::uint32_t> positions) {
    // Letters and base are compared upper-cased; a base of N collects no occurrences, so every
    // position is dropped and the skip list is empty.
    const char wanted = static_cast<char>(std::toupper(static_cast<unsigned char>(base)));
    boost::container::small_vector<std::uint32_t, 50> occurrences;
    if (wanted != 'N') {
        for (std::size_t i = 0; i < letters.size(); ++i) {
            if (std::toupper(static_cast<unsigned char>(letters[i])) == wanted) {
                occurrences.push_back(static_cast<std::uint32_t>(i));
            }
        }
    }
    boost::container::small_vector<std::uint32_t, 50> ordinals;
    for (const std::uint32_t pos : positions) {
        // Occurrences are ascending by construction, so a binary search gives each position's
        // ordinal, the count of occurrences before it. With occurrences 1 2 5 7, position 5 gives
        // ordinal 2.
        const auto found = std::lower_bound(occurrences.begin(), occurrences.end(), pos);
        if (found != occurrences.end() && *found == pos) {
            ordinals.push_back(static_cast<std::uint32_t>(found - occurrences.begin()));
        }
    }
    if (ordinals.size() <= kInsertionSortLimit) {
        for (std::size_t i = 1; i < ordinals.size(); ++i) {
            const std::uint32_t value = ordinals[i];
            std::size_t j = i;
            for (; j > 0 && ordinals[j - 1] > value; --j) ordinals[j] = ordinals[j - 1];
            ordinals[j] = value;
        }
    } else {
        std::sort(ordinals.begin(), ordinals.end());
    }
    SkipList skips;
    for (std::size_t i = 0; i < ordinals.size(); ++i) {
        // Each skip counts the unmodified occurrences between two modified ones: ordinals 0 2 give
        // skips 0 and 2 - 0 - 1 = 1.
        skips.push_back(i == 0 ? ordinals[0] : ordinals[i] - ordinals[i - 1] - 1);
    }
    return skips;
}

MethylatedPositions MethylatedPositions::make(types::Strand strand, std::string_view letters,
                                              std::span<const std::uint32_t> positions) {
    // An empty skip list makes apply_to_record add nothing.
    if (strand == types::Strand::Unknown) {
        MELTOVA_DEBUG("Unknown strand, cannot create MethylatedPositions");
        return MethylatedPositions{{}, 'C', types::Strand::Unknown};
    }
    const char base = strand == types::Strand::OT ? 'C' : 'G';
    return MethylatedPositions{calculate_mm_skips(letters, base, positions), base, strand};
}

std::string MethylatedPositions::to_mod_string() const {
    if (strand == types::Strand::Unknown) {
        MELTOVA_DEBUG("Unknown strand, cannot create mod string");
        return {};
    }
    std::string text;
    text += base;
    text += strand == types::Strand::OT ? "+m" : "-m";
    for (const std::uint32_t skip : skips) fmt::format_to(std::back_inserter(text), ",{}", skip);
    text += ';';
    return text;
}

Status MethylatedPositions::apply_to_record(bam1_t* record) const {
    // Without skips the record is left untouched and no MM or ML is added.
    if (skips.empty()) return success();
    if (Status added = append_string(record, "MM", to_mod_string()); !added.ok()) {
        return std::move(added).error().context("could not apply modification to record");
    }
    // ML is checked only after MM has been appended, so on this error the record keeps the MM just
    // added.
    if (bam_aux_get(record, "ML") != nullptr) {
        return Report("tag ML is already present").context("could not apply ML tag to record");
    }
    const boost::container::small_vector<std::uint8_t, 10> probabilities(skips.size(), kModifiedProbability);
    // 'C' is htslib's unsigned 8-bit array type. The const_cast is there because the call takes a
    // non-const pointer.
    if (bam_aux_update_array(record, "ML", 'C', static_cast<std::uint32_t>(probabilities.size()),
                             const_cast<std::uint8_t*>(probabilities.data())) != 0) {
        return Report::from_errno(errno)
            .context("htslib could not add tag ML")
            .context("could not apply ML tag to record");
    }
    return success();
}

XrTags XrTags::new_legacy(std::size_t length, types::Strand strand, bool first_in_pair, const ReadMarks& marks) {
    if (strand == types::Strand::Unknown) {
        MELTOVA_DEBUG("Unknown strand detected, defaulting XG to CT");
        // XG then reads CT.
        strand = types::Strand::OT;
    }
    static constexpr std::array<char, 3> kConverted = {'Z', 'X', 'H'};
    static constexpr std::array<char, 3> kUnconverted = {'z', 'x', 'h'};
    // XM starts as one '.' per read base; XR is GA for every read that is not first in its pair.
    XrTags tags{std::string(length, '.'), !first_in_pair, strand};
    for (const auto& [pos, mark] : marks) {
        // Marks at or past the read length are skipped.
        if (pos >= length) continue;
        // The context values 0, 1 and 2 index the letter tables, so CpG gives Z or z, CHG gives X
        // or x, and CHH gives H or h.
        const auto context = static_cast<std::size_t>(mark.context);
        tags.xm[pos] = mark.converted ? kConverted[context] : kUnconverted[context];
    }
    return tags;
}

Status XrTags::apply_to_record(bam1_t* record) const {
    // Tags are added one after another, so a failure on XG or XM leaves the tags already added on
    // the record.
    if (Status added = append_string(record, "XR", xr_ga ? "GA" : "CT"); !added.ok()) {
        return std::move(added).error().context("could not add XR tag");
    }
    if (Status added = append_string(record, "XG", xg_strand == types::Strand::OB ? "GA" : "CT"); !added.ok()) {
        return std::move(added).error().context("could not add XG tag");
    }
    if (Status added = append_string(record, "XM", xm); !added.ok()) {
        return std::move(added).error().context("could not add XM tag");
    }
    return success();
}

}  // namespace meltova::bam
