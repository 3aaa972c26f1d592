/*
 * Formats per-read BED rows straight into the text buffer of a bgzf::TextPart. append grows the
 * buffer by an upper bound for the row's line and writes the fields through a moving pointer. It
 * then trims the buffer to the bytes written and closes the row with end_record. start resets the
 * part and sets the contig, so it comes before the first append of a segment.
 */
#include "call_reads/per_read_lines.hpp"

#include <algorithm>
#include <span>
#include <string>

#include <fmt/format.h>

namespace meltova::call_reads {

namespace {

// The longest decimal form of a 64-bit number.
constexpr std::size_t kMaxDigits = 20;
// The numbers of a row before its lists, and its separators and line end.
constexpr std::size_t kNumbers = 9;
// Ten tabs between the eleven leading fields, five tabs opening the lists, and the newline.
constexpr std::size_t kSeparators = 16;

char* put(char* out, std::string_view text) { return std::copy(text.begin(), text.end(), out); }

char* put_decimal(char* out, std::uint64_t value) {
    const fmt::format_int digits(value);
    return std::copy_n(digits.data(), digits.size(), out);
}

// A tab, then the positions separated by ",".
char* put_list(char* out, std::span<const std::uint64_t> positions) {
    *out++ = '\t';
    for (std::size_t i = 0; i < positions.size(); ++i) {
        // Commas go only between positions; an empty list still leaves its tab, which gives the
        // empty trailing columns.
        if (i > 0) *out++ = ',';
        out = put_decimal(out, positions[i]);
    }
    return out;
}

template <class List>
std::span<const std::uint64_t> span_of(const List& list) {
    return {list.data(), list.size()};
}

}  // namespace

void PerReadLines::start(const sequence::ShortString& contig, bgzf::TextPart::Compression compression) noexcept {
    contig_ = contig;
    part_.reset(compression);
}

Status PerReadLines::append(const bed::PerRead& row) {
    const std::size_t positions = row.mod_cpgs.size() + row.unmod_cpgs.size() + row.snp_cpgs.size() +
                                  row.mod_denovos.size() + row.unmod_denovos.size();
    // Each position takes at most 20 digits plus a comma, so 3 positions add at most 63 bytes;
    // every write below stays inside the resized text.
    const std::size_t longest = row.chr.view().size() + row.read_id.size() + row.orientation().size() +
                                kNumbers * kMaxDigits + kSeparators + positions * (kMaxDigits + 1);
    std::string& text = part_.text();
    const std::size_t start = text.size();
    text.resize(start + longest);
    char* const line = text.data() + start;
    char* out = line;
    out = put(out, row.chr.view());
    *out++ = '\t';
    out = put_decimal(out, row.start);
    *out++ = '\t';
    out = put_decimal(out, row.end);
    *out++ = '\t';
    out = put(out, row.read_id);
    *out++ = '\t';
    out = put_decimal(out, row.mapq);
    *out++ = '\t';
    out = put(out, row.orientation());
    *out++ = '\t';
    out = put_decimal(out, row.insert_size);
    *out++ = '\t';
    out = put_decimal(out, row.read_length);
    *out++ = '\t';
    out = put_decimal(out, row.flag);
    *out++ = '\t';
    out = put_decimal(out, row.num_cpg);
    *out++ = '\t';
    out = put_decimal(out, row.num_mod);
    out = put_list(out, span_of(row.mod_cpgs));
    out = put_list(out, span_of(row.unmod_cpgs));
    out = put_list(out, span_of(row.snp_cpgs));
    out = put_list(out, span_of(row.mod_denovos));
    out = put_list(out, span_of(row.unmod_denovos));
    *out++ = '\n';
    // Cuts the buffer back to the bytes actually written, dropping the unused part of the bound.
    text.resize(start + static_cast<std::size_t>(out - line));
    // Each call adds the entry that rows() counts, covering the row's start and end.
    return part_.end_record(row.start, row.end);
}

}  // namespace meltova::call_reads
