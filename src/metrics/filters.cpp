/*
 * Merges filter identifier lists without duplicates and renders them as debug text.
 */
#include "metrics/filters.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace meltova::metrics {

void Filters::merge(const Filters& other) {
    for (const sequence::ShortString& id : other.filters) {
        // Linear search keeps identifiers unique; a repeat within `other` is skipped too, once its
        // first copy has been appended.
        if (std::find(filters.begin(), filters.end(), id) != filters.end()) continue;
        // Past the inline six, room for eight, then doubling.
        if (filters.size() == filters.capacity()) filters.reserve(filters.capacity() <= 6 ? 8 : filters.capacity() * 2);
        filters.push_back(id);
    }
}

std::string debug_string(const Filters& filters) {
    std::string ids;
    for (std::size_t i = 0; i < filters.filters.size(); ++i) {
        if (i > 0) ids += ", ";
        // Each identifier uses its own debug string, joined by a comma and a space inside the
        // brackets.
        ids += sequence::debug_string(filters.filters[i]);
    }
    return fmt::format("Filters {{ other_pos_in_denovo_passes: {}, filters: [{}] }}",
                       filters.other_pos_in_denovo_passes, ids);
}

}  // namespace meltova::metrics
