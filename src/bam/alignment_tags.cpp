/*
 * Brings a BAM record's alignment details back in line with a reference window. NM and MD are
 * recomputed from the CIGAR, the read sequence and the window's bases, and =/X operations are
 * redone base by base. Both public calls walk the CIGAR with a read offset and a reference
 * position. Each fills a buffer the caller passes in (`md`, `cigar`), clearing it first. Where the
 * read or the window does not cover the aligned bases, both tags are removed, and that =/X
 * operation falls back to M.
 */
#include "bam/alignment_tags.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>

#include <fmt/format.h>

namespace meltova::bam {

namespace {

// The reference base at `pos`, or none outside the window.
std::optional<char> reference_base(const ContextWindow& reference, std::int64_t pos) {
    // Positions before the window's start, negative ones included, are rejected before the
    // subtraction, so the unsigned index cannot wrap.
    if (pos < 0 || static_cast<std::uint64_t>(pos) < reference.start) return std::nullopt;
    const std::uint64_t index = static_cast<std::uint64_t>(pos) - reference.start;
    if (index >= reference.bases.size()) return std::nullopt;
    return static_cast<char>(reference.bases[index]);
}

// Whether the read base at `query` matches the reference base, as MD and =/X see it.
bool matches(const std::uint8_t* seq, std::int64_t query, char reference_letter) {
    const int read_code = bam_seqi(seq, query);
    const int ref_code = seq_nt16_table[static_cast<unsigned char>(reference_letter)];
    // In htslib's 4-bit coding, 15 is N and never matches, while a read code of 0 ('=') always
    // matches.
    return (read_code == ref_code && read_code != 15) || read_code == 0;
}

// NM of the record, with its MD text in `md`; none when the reference does not cover the alignment.
std::optional<std::int64_t> compute_nm_md(const bam1_t* record, const ContextWindow& reference, std::string& md) {
    md.clear();
    const std::uint32_t* cigar = bam_get_cigar(record);
    const std::uint8_t* seq = bam_get_seq(record);
    std::int64_t query = 0;
    std::int64_t pos = record->core.pos;
    std::int64_t nm = 0;
    // `run` counts the matching bases since the last mismatch or deletion and is written before
    // each one. So 3M with a mismatch in the middle gives "1A1", where A is the reference base,
    // and NM 1.
    std::uint64_t run = 0;
    for (std::uint32_t i = 0; i < record->core.n_cigar; ++i) {
        const int op = bam_cigar_op(cigar[i]);
        const auto length = static_cast<std::int64_t>(bam_cigar_oplen(cigar[i]));
        switch (op) {
            case BAM_CMATCH:
            case BAM_CEQUAL:
            case BAM_CDIFF:
                for (std::int64_t k = 0; k < length; ++k) {
                    const std::optional<char> base = reference_base(reference, pos + k);
                    // A single aligned base outside the window, or past the end of the read's
                    // sequence, gives up on the whole record.
                    if (!base || query + k >= record->core.l_qseq) return std::nullopt;
                    if (matches(seq, query + k, *base)) {
                        ++run;
                    } else {
                        fmt::format_to(std::back_inserter(md), "{}{}", run, *base);
                        run = 0;
                        ++nm;
                    }
                }
                query += length;
                pos += length;
                break;
            case BAM_CDEL:
                // A deletion writes the pending run, then '^' and the deleted reference bases, and
                // restarts the run. 2M1D2M with all bases matching gives "2^G2" when G is the
                // deleted base.
                fmt::format_to(std::back_inserter(md), "{}^", run);
                for (std::int64_t k = 0; k < length; ++k) {
                    const std::optional<char> base = reference_base(reference, pos + k);
                    if (!base) return std::nullopt;
                    md.push_back(*base);
                }
                run = 0;
                nm += length;
                pos += length;
                break;
            case BAM_CINS:
                // Inserted bases count toward NM but leave no trace in MD.
                nm += length;
                query += length;
                break;
            case BAM_CSOFT_CLIP:
                query += length;
                break;
            case BAM_CREF_SKIP:
                pos += length;
                break;
            // Hard clips, padding and any other operations move neither the read nor the
            // reference.
            default:
                break;
        }
    }
    // The final run is always written, so MD ends in a number, possibly 0.
    fmt::format_to(std::back_inserter(md), "{}", run);
    return nm;
}

Status remove_tag(bam1_t* record, const char tag[2]) {
    std::uint8_t* found = bam_aux_get(record, tag);
    if (found == nullptr) return success();
    if (bam_aux_del(record, found) != 0) {
        return Report::from_errno(errno).context(fmt::format("htslib could not remove tag {:.2}", tag));
    }
    return success();
}

void append_operation(std::vector<std::uint32_t>& cigar, int op, std::uint32_t length) {
    // Merges with the previous operation when it is of the same kind, so =, =, X appended one base
    // at a time become 2=1X.
    if (!cigar.empty() && bam_cigar_op(cigar.back()) == static_cast<std::uint32_t>(op)) {
        cigar.back() = bam_cigar_gen(bam_cigar_oplen(cigar.back()) + length, op);
    } else {
        cigar.push_back(bam_cigar_gen(length, op));
    }
}

// Replaces the record's CIGAR with `cigar`, moving SEQ, QUAL and the tags behind it.
Status replace_cigar(bam1_t* record, const std::vector<std::uint32_t>& cigar) {
    // The data holds the name (`l_qname` bytes), then 4 bytes per CIGAR operation, then SEQ, QUAL
    // and the tags. Only the CIGAR's share changes size.
    const std::size_t old_bytes = std::size_t{record->core.n_cigar} * 4;
    const std::size_t new_bytes = cigar.size() * 4;
    const std::size_t before = record->core.l_qname;
    const std::size_t after = static_cast<std::size_t>(record->l_data) - before - old_bytes;
    const std::size_t total = before + new_bytes + after;
    // `l_data` is an int, so the new total must fit in one.
    if (total > static_cast<std::size_t>(std::numeric_limits<int>::max())) return Report("the record is too large");
    if (total > record->m_data) {
        auto* grown = static_cast<std::uint8_t*>(std::realloc(record->data, total));
        if (grown == nullptr) return Report("could not grow the record for its new CIGAR");
        record->data = grown;
        record->m_data = static_cast<std::uint32_t>(total);
    }
    // The tail moves first, through memmove because the old and new places may overlap, so the new
    // CIGAR cannot overwrite it. Going from 3 operations to 5 shifts the tail 8 bytes later.
    std::memmove(record->data + before + new_bytes, record->data + before + old_bytes, after);
    std::memcpy(record->data + before, cigar.data(), new_bytes);
    record->core.n_cigar = static_cast<std::uint32_t>(cigar.size());
    record->l_data = static_cast<int>(total);
    return success();
}

}  // namespace

Status refresh_match_operations(bam1_t* record, const ContextWindow& reference, std::vector<std::uint32_t>& cigar) {
    const std::uint32_t* old = bam_get_cigar(record);
    const std::uint32_t count = record->core.n_cigar;
    bool any = false;
    for (std::uint32_t i = 0; i < count; ++i) {
        const int op = bam_cigar_op(old[i]);
        any = any || op == BAM_CEQUAL || op == BAM_CDIFF;
    }
    // A CIGAR with no = or X is never rebuilt, so M operations are not split.
    if (!any) return success();
    const std::uint8_t* seq = bam_get_seq(record);
    cigar.clear();
    std::int64_t query = 0;
    std::int64_t pos = record->core.pos;
    for (std::uint32_t i = 0; i < count; ++i) {
        const int op = bam_cigar_op(old[i]);
        const std::uint32_t length = bam_cigar_oplen(old[i]);
        const int type = bam_cigar_type(op);
        if (op != BAM_CEQUAL && op != BAM_CDIFF) {
            append_operation(cigar, op, length);
        } else {
            // The operation is redone only when both the read and the window cover every one of
            // its bases; otherwise it becomes M of the same length.
            bool covered = query + length <= record->core.l_qseq;
            for (std::uint32_t k = 0; covered && k < length; ++k)
                covered = reference_base(reference, pos + k).has_value();
            if (!covered) {
                append_operation(cigar, BAM_CMATCH, length);
            } else {
                // Each base becomes a one-base = or X that merges with its neighbours, so 4= whose
                // third base differs becomes 2=1X1=.
                for (std::uint32_t k = 0; k < length; ++k) {
                    const bool same = matches(seq, query + k, *reference_base(reference, pos + k));
                    append_operation(cigar, same ? BAM_CEQUAL : BAM_CDIFF, 1);
                }
            }
        }
        // Bit 1 of the type marks operations that use read bases, and bit 2 those that use
        // reference bases.
        if ((type & 1) != 0) query += length;
        if ((type & 2) != 0) pos += length;
    }
    // Merging can also join adjacent operations of other kinds. When the rebuilt CIGAR equals the
    // old one, the record is left unwritten.
    if (cigar.size() == count && std::equal(cigar.begin(), cigar.end(), old)) return success();
    return replace_cigar(record, cigar);
}

Status refresh_alignment_tags(bam1_t* record, const ContextWindow& reference, std::string& md) {
    const bool has_nm = bam_aux_get(record, "NM") != nullptr;
    const bool has_md = bam_aux_get(record, "MD") != nullptr;
    // Only tags the record already has are recomputed, so a record with neither tag is left as it
    // is.
    if (!has_nm && !has_md) return success();
    const std::optional<std::int64_t> nm = compute_nm_md(record, reference, md);
    // Without full reference cover, both tags are dropped instead of being left stale; remove_tag
    // skips a tag that is absent.
    if (!nm) {
        MELTOVA_TRY(remove_tag(record, "NM"));
        return remove_tag(record, "MD");
    }
    if (has_nm && bam_aux_update_int(record, "NM", *nm) != 0) {
        return Report::from_errno(errno).context("htslib could not update tag NM");
    }
    // The length passed for MD includes its terminating NUL.
    if (has_md && bam_aux_update_str(record, "MD", static_cast<int>(md.size() + 1), md.c_str()) != 0) {
        return Report::from_errno(errno).context("htslib could not update tag MD");
    }
    return success();
}

}  // namespace meltova::bam
