/*
 * Formats one per-read row as a tab-separated BED line appended to the segment's text buffer, and
 * counts it.
 */
#include "call_reads/segment_rows.hpp"

#include <fmt/format.h>

namespace meltova::call_reads {

namespace {

// format_int writes the digits into its own buffer, so no temporary string is built for each
// number.
void append_decimal(std::string& text, std::uint64_t value) {
    const fmt::format_int digits(value);
    text.append(digits.data(), digits.size());
}

// Each list is one column: a leading tab, then the positions joined by commas, so {3, 17} gives a
// tab then 3,17, and an empty list leaves an empty column.
template <class List>
void append_list(std::string& text, const List& positions) {
    text += '\t';
    for (std::size_t i = 0; i < positions.size(); ++i) {
        if (i > 0) text += ',';
        append_decimal(text, positions[i]);
    }
}

}  // namespace

void SegmentRows::append(const bed::PerRead& row) {
    // Field order: chr, start, end, read id, mapq, orientation, insert size, read length, flag,
    // CpG count, modified count, then the five position lists.
    text.append(row.chr.view());
    text += '\t';
    append_decimal(text, row.start);
    text += '\t';
    append_decimal(text, row.end);
    text += '\t';
    text.append(row.read_id);
    text += '\t';
    append_decimal(text, row.mapq);
    text += '\t';
    text.append(row.orientation());
    text += '\t';
    append_decimal(text, row.insert_size);
    text += '\t';
    append_decimal(text, row.read_length);
    text += '\t';
    append_decimal(text, row.flag);
    text += '\t';
    append_decimal(text, row.num_cpg);
    text += '\t';
    append_decimal(text, row.num_mod);
    append_list(text, row.mod_cpgs);
    append_list(text, row.unmod_cpgs);
    append_list(text, row.snp_cpgs);
    append_list(text, row.mod_denovos);
    append_list(text, row.unmod_denovos);
    text += '\n';
    ++rows;
}

}  // namespace meltova::call_reads
