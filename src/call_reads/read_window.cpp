/*
 * Builds the per-position marks a segment's reads are checked against. load fetches the reference
 * window, marks the C and G of each CpG and shortens the contig end when the fetched bases stop
 * early. Given a calls reader, it then overlays the de novo calls. reset comes first for each
 * segment, because load compares against the contig_end_ it sets.
 */
#include "call_reads/read_window.hpp"

#include <algorithm>
#include <limits>
#include <utility>
#include <variant>

#include "sequence/region.hpp"
#include "utils/report_hook.hpp"

namespace meltova::call_reads {

namespace {

// Clamps at the maximum, so that segment end plus margin cannot wrap around and shorten the
// expected end.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}  // namespace

void ReadWindow::reset(std::uint64_t contig_end) noexcept {
    start_ = 0;
    contig_end_ = contig_end;
    marks_.clear();
}

Status ReadWindow::load(const sequence::Readers& readers, bed::MeltovaBedReader* calls,
                        const sequence::ChunkRegion& lowered, std::uint64_t segment_end, std::uint64_t margin) {
    auto reference = readers.segment(lowered, margin);
    if (!reference.ok()) return std::move(reference).error().context("Could not fetch segment from BAM file");
    const std::vector<std::uint8_t>& seq = reference->seq;
    start_ = reference->start;
    marks_.assign(seq.size(), 0);
    // Stopping at i + 1 < size keeps each pair inside the window, so a C at the last index gets no
    // mark even if a G follows beyond it.
    for (std::size_t i = 0; i + 1 < seq.size(); ++i) {
        if (seq[i] == 'C' && seq[i + 1] == 'G') {
            marks_[i] |= kTopCpg;
            marks_[i + 1] |= kBottomCpg;
        }
    }
    // Fewer bases than expected (the smaller of segment end + margin and contig end) means the
    // reference stops there: expecting 1000 but getting 950 bases from start 0 makes the contig
    // end 950.
    if (end() < std::min(saturating_add(segment_end, margin), contig_end_)) contig_end_ = end();
    if (calls == nullptr) return success();
    return load_calls(*calls, lowered.region.contig);
}

// A read that starts in the segment may reach into the margin past its end, so the calls cover the whole window.
// Of several rows at one position the last one counts.
Status ReadWindow::load_calls(bed::MeltovaBedReader& calls, const sequence::ShortString& contig) {
    // The whole window [start_, end()) is queried, converted to the one-based inclusive form the
    // calls reader takes.
    auto query = sequence::to_one_based(sequence::Region{contig, start_, end()});
    if (!query.ok()) {
        return std::move(query)
            .error()
            .context("Failed to convert segment region for querying calls")
            .note(bug_report_note());
    }
    auto rows = calls.query(query->contig.view(), query->first, query->last);
    if (!rows.ok()) return std::move(rows).error().context("Failed to query calls BED file");
    for (const bed::SimpleMeltovaBedRecord& row : *rows) {
        // A row starting outside the window has no mark to set.
        if (row.start < start_ || row.start >= end()) continue;
        std::uint8_t& mark = marks_[row.start - start_];
        // Clearing both call bits first lets a later row at the same position replace an earlier
        // one, and a row that is not a de novo call leaves them cleared.
        mark &= static_cast<std::uint8_t>(~(kDenovo | kMethylated));
        if (const auto* denovo = std::get_if<bed::DenovoCpGCall>(&row.call)) {
            mark |= denovo->methylated ? kDenovo | kMethylated : kDenovo;
        }
    }
    return success();
}

}  // namespace meltova::call_reads
