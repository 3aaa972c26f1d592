#include "bam/rewrite_region.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <variant>

#include <boost/container/small_vector.hpp>
#include <fmt/format.h>

#include "bam/alignment_tags.hpp"
#include "bam/base_modification.hpp"
#include "sequence/region.hpp"
#include "utils/logging.hpp"
#include "utils/report_hook.hpp"

namespace meltova::bam {

namespace {

constexpr std::string_view kLogTarget = "meltova::bam::rewrite_region";

using types::Strand;

constexpr std::uint8_t kUnusable = 2;
constexpr std::uint8_t kNoCall = 3;

// The call site kinds of a stretch of reference positions from `start`: 0 reference CpG, 1 de novo CpG, 2 unusable,
// 3 no call.
struct CallSites {
    std::uint64_t start = 0;
    std::vector<std::uint8_t> kinds;
};

bool usable_call(const CallSites& calls, std::uint32_t pos, std::uint8_t& kind) {
    if (pos < calls.start || pos - calls.start >= calls.kinds.size()) return false;
    const std::uint8_t found = calls.kinds[pos - calls.start];
    if (found >= kUnusable) return false;
    kind = found;
    return true;
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

bool is_paired(std::uint16_t flag) { return (flag & BAM_FPAIRED) != 0; }

Strand read_strand(std::uint16_t flag) {
    if (!is_paired(flag) || (flag & BAM_FREAD1) != 0) return (flag & BAM_FREVERSE) != 0 ? Strand::OB : Strand::OT;
    if ((flag & BAM_FREAD2) != 0) return (flag & BAM_FMREVERSE) != 0 ? Strand::OB : Strand::OT;
    return Strand::Unknown;
}

char complement(char letter) {
    switch (letter) {
        case 'A':
        case 'a':
            return 'T';
        case 'T':
        case 't':
            return 'A';
        case 'C':
        case 'c':
            return 'G';
        case 'G':
        case 'g':
            return 'C';
        default:
            return 'N';
    }
}

// The record's SEQ as letters of "=ACMGRSVTWYHKDBN".
void decode_sequence(const bam1_t* record, std::string& letters) {
    const std::uint8_t* seq = bam_get_seq(record);
    const auto length = static_cast<std::size_t>(record->core.l_qseq);
    letters.resize(length);
    for (std::size_t i = 0; i < length; ++i) letters[i] = seq_nt16_str[bam_seqi(seq, i)];
}

void set_base(bam1_t* record, std::size_t index, char letter) {
    std::uint8_t* seq = bam_get_seq(record);
    const auto code = static_cast<std::uint8_t>(seq_nt16_table[static_cast<unsigned char>(letter)]);
    std::uint8_t& byte = seq[index / 2];
    byte = (index % 2 == 0) ? static_cast<std::uint8_t>((byte & 0x0F) | (code << 4))
                            : static_cast<std::uint8_t>((byte & 0xF0) | code);
}

// Calls `visit(query position, reference position)` for every aligned pair (M, =, X) in CIGAR order. An unplaced
// read has none, whatever its CIGAR says.
template <class Visit>
Status for_each_aligned_pair(const bam1_t* record, Visit&& visit) {
    if (record->core.tid < 0 || record->core.pos < 0) return success();
    const std::uint32_t* cigar = bam_get_cigar(record);
    std::int64_t query = 0;
    std::int64_t reference = record->core.pos;
    for (std::uint32_t i = 0; i < record->core.n_cigar; ++i) {
        const int op = bam_cigar_op(cigar[i]);
        const auto length = static_cast<std::int64_t>(bam_cigar_oplen(cigar[i]));
        const int type = bam_cigar_type(op);
        if (type == 3) {
            for (std::int64_t k = 0; k < length; ++k) {
                const std::int64_t r = reference + k;
                const std::int64_t q = query + k;
                if (r < 0 || r > std::numeric_limits<std::uint32_t>::max()) {
                    return Report("reference position does not fit in u32");
                }
                if (q < 0) return Report("read position does not fit in usize");
                MELTOVA_TRY(visit(static_cast<std::size_t>(q), static_cast<std::uint32_t>(r)));
            }
        }
        if ((type & 1) != 0) query += length;
        if ((type & 2) != 0) reference += length;
    }
    return success();
}

using PositionList = boost::container::small_vector<std::uint32_t, 10>;

// Per-segment buffers reused for every read.
struct Scratch {
    std::string letters;
    std::string oriented;
    PositionList positions;
    ReadMarks marks;
    std::string md;
    std::vector<std::uint32_t> cigar;
};

Status rewrite_standard(bam1_t* record, const CallSites& calls, const ContextWindow& reference, Scratch& scratch) {
    const std::uint16_t flag = record->core.flag;
    Strand strand = read_strand(flag);
    decode_sequence(record, scratch.letters);
    std::string& letters = scratch.letters;
    scratch.positions.clear();
    MELTOVA_TRY(for_each_aligned_pair(record, [&](std::size_t q, std::uint32_t r) -> Status {
        std::uint8_t kind = 0;
        if (strand == Strand::Unknown || q >= letters.size() || !usable_call(calls, r, kind)) return success();
        const char from = strand == Strand::OB ? 'A' : 'T';
        if (letters[q] != from) return success();
        if (q > std::numeric_limits<std::uint32_t>::max()) return Report("read position does not fit in u32");
        letters[q] = strand == Strand::OB ? 'G' : 'C';
        scratch.positions.push_back(static_cast<std::uint32_t>(q));
        return success();
    }));
    if (scratch.positions.empty()) return success();
    for (const std::uint32_t pos : scratch.positions) set_base(record, pos, letters[pos]);
    MELTOVA_TRY(refresh_match_operations(record, reference, scratch.cigar));
    MELTOVA_TRY(refresh_alignment_tags(record, reference, scratch.md));

    if ((flag & BAM_FREVERSE) != 0) {
        for (std::uint32_t& pos : scratch.positions) {
            const std::size_t flipped = letters.size() - 1 - pos;
            if (flipped > std::numeric_limits<std::uint32_t>::max()) {
                return Report("flipped position does not fit in u32");
            }
            pos = static_cast<std::uint32_t>(flipped);
        }
        scratch.oriented.assign(letters.rbegin(), letters.rend());
        for (char& letter : scratch.oriented) letter = complement(letter);
        strand = strand == Strand::OT ? Strand::OB : Strand::OT;
    } else {
        scratch.oriented = letters;
    }
    return MethylatedPositions::make(strand, scratch.oriented,
                                     std::span<const std::uint32_t>(scratch.positions.data(), scratch.positions.size()))
        .apply_to_record(record);
}

Status rewrite_legacy(bam1_t* record, const CallSites& calls, const ContextWindow& window, Scratch& scratch) {
    const std::uint16_t flag = record->core.flag;
    const Strand strand = read_strand(flag);
    scratch.marks.clear();
    // Paired reads that are neither first nor last in pair get no marks.
    if (strand != Strand::Unknown) {
        const bool last_in_pair = is_paired(flag) && (flag & BAM_FREAD1) == 0 && (flag & BAM_FREAD2) != 0;
        const bool bottom = (flag & (last_in_pair ? BAM_FMREVERSE : BAM_FREVERSE)) != 0;
        const char converted = bottom ? 'A' : 'T';
        const char unconverted = bottom ? 'G' : 'C';
        const Strand context_strand = bottom ? Strand::OB : Strand::OT;
        decode_sequence(record, scratch.letters);
        const std::string& letters = scratch.letters;
        MELTOVA_TRY(for_each_aligned_pair(record, [&](std::size_t q, std::uint32_t r) -> Status {
            std::uint8_t kind = 0;
            if (q >= letters.size() || !usable_call(calls, r, kind)) return success();
            const char letter = letters[q];
            if (letter != converted && letter != unconverted) return success();
            const CytosineContext context =
                kind == 0 ? CytosineContext::CpG : determine_context(r, context_strand, window);
            scratch.marks[static_cast<std::uint32_t>(q)] = ReadMark{letter == converted, context};
            return success();
        }));
    }
    const bool first_in_pair = (flag & BAM_FREAD1) != 0;
    const XrTags tags =
        XrTags::new_legacy(static_cast<std::size_t>(record->core.l_qseq), strand, first_in_pair, scratch.marks);
    return tags.apply_to_record(record);
}

// How far ahead of the reads the call sites and bases are loaded at once, and how much of them the reads may leave
// behind before it is dropped.
constexpr std::uint64_t kLoadStep = 32768;
// How far past the segment's end a load reaches at most, unless a read reaches further: enough for the reads that
// start near the end, so that short segments do not load a whole step beyond it.
constexpr std::uint64_t kLoadPastEnd = 1024;

}  // namespace

// The buffers of a worker: the call sites and bases of the moving stretch, the rows of a calls query, and the
// per-read scratch.
struct RegionBuffers::State {
    CallSites calls;
    ContextWindow window;
    std::vector<bed::SimpleMeltovaBedRecord> rows;
    Scratch scratch;
};

RegionBuffers::RegionBuffers() : state_(std::make_unique<State>()) {}
RegionBuffers::~RegionBuffers() = default;
RegionBuffers::RegionBuffers(RegionBuffers&&) noexcept = default;
RegionBuffers& RegionBuffers::operator=(RegionBuffers&&) noexcept = default;

namespace {

// The call sites and reference bases around the reads of a segment, over a stretch that moves on with the reads:
// loaded a step ahead of the end of the furthest read, also past the segment's end, and dropped behind the start of
// the current one, so that a worker holds about two steps of them whatever the segment's length. A read sees the same
// sites and bases however the stretch has moved. The stretch lives in the worker's buffers, emptied for each segment.
class SegmentSites {
  public:
    SegmentSites(SiteReaders& readers, const sequence::ChunkRegion& chunk, RegionBuffers::State& buffers)
        : readers_(readers),
          chunk_(chunk),
          calls_(buffers.calls),
          window_(buffers.window),
          rows_(buffers.rows),
          end_(chunk.region.start) {
        window_.start = chunk.region.start >= 2 ? chunk.region.start - 2 : 0;
        window_.bases.clear();
        bases_end_ = window_.start;
        calls_.start = window_.start;
        calls_.kinds.clear();
    }

    // Makes the call sites of [start, end) and the bases of [start - 2, end + 2) available for a read. Errors when
    // `start` goes back past what was dropped (the reads are not sorted), or the calls or bases cannot be read.
    Status cover(std::uint64_t start, std::uint64_t end) {
        const std::uint64_t keep = start >= 2 ? start - 2 : 0;
        if (keep < window_.start) return Report("the alignments are not sorted by position");
        if (keep - window_.start >= kLoadStep) drop_before(keep);
        if (loaded_ && end <= end_) return success();
        const std::uint64_t target =
            std::min(saturating_add(end, kLoadStep), saturating_add(std::max(end, chunk_.region.end), kLoadPastEnd));
        MELTOVA_TRY(load_calls(target));
        const std::uint64_t bases_end = std::min(saturating_add(target, 2), chunk_.last_position);
        if (bases_end > bases_end_) {
            if (Status fetched =
                    readers_.append_bases(chunk_.region.contig.view(), bases_end_, bases_end, window_.bases);
                !fetched.ok()) {
                return std::move(fetched).error().context("Failed to fetch FASTA region for context lookup");
            }
            bases_end_ = bases_end;
        }
        loaded_ = true;
        return success();
    }

    const CallSites& calls() const noexcept { return calls_; }
    const ContextWindow& window() const noexcept { return window_; }

  private:
    void drop_before(std::uint64_t pos) {
        const auto dropped =
            static_cast<std::size_t>(std::min<std::uint64_t>(pos - window_.start, window_.bases.size()));
        window_.bases.erase(window_.bases.begin(), window_.bases.begin() + static_cast<std::ptrdiff_t>(dropped));
        window_.start += dropped;
        const auto sites =
            static_cast<std::size_t>(std::min<std::uint64_t>(pos - std::min(pos, calls_.start), calls_.kinds.size()));
        calls_.kinds.erase(calls_.kinds.begin(), calls_.kinds.begin() + static_cast<std::ptrdiff_t>(sites));
        calls_.start += sites;
    }

    Status load_calls(std::uint64_t end) {
        if (end_ == std::numeric_limits<std::uint64_t>::max()) {
            return Report("start position overflowed when converting to 1-based")
                .context("Failed to convert region representation")
                .note(bug_report_note());
        }
        if (Status queried = readers_.query_calls(chunk_.region.contig.view(), end_ + 1, end, rows_); !queried.ok()) {
            return std::move(queried).error().context("failed to query calls file");
        }
        // No call lies past the sequence, however far a read's alignment claims to reach.
        const std::uint64_t kinds_end = std::min(end, chunk_.last_position);
        if (kinds_end > calls_.start) calls_.kinds.resize(static_cast<std::size_t>(kinds_end - calls_.start), kNoCall);
        for (const bed::SimpleMeltovaBedRecord& row : rows_) {
            // Rows that start before the loaded end came with an earlier load; no read looks before the stretch.
            if (loaded_ && row.start < end_) continue;
            if (row.start < calls_.start || row.start - calls_.start >= calls_.kinds.size()) continue;
            calls_.kinds[row.start - calls_.start] = static_cast<std::uint8_t>(row.call.index());
        }
        end_ = end;
        return success();
    }

    SiteReaders& readers_;
    const sequence::ChunkRegion& chunk_;
    CallSites& calls_;
    ContextWindow& window_;
    std::vector<bed::SimpleMeltovaBedRecord>& rows_;
    bool loaded_ = false;
    std::uint64_t end_;        // the call sites starting before it are loaded
    std::uint64_t bases_end_;  // the window's bases end before it
};

std::size_t record_bytes(const bam1_t& record) noexcept { return sizeof(bam1_t) + record.m_data; }

}  // namespace

Result<bool> rewrite_region(sequence::AlignmentReader& alignments, SiteReaders& site_readers,
                            const sequence::ChunkRegion& chunk, RewriteMode mode, bool last_segment,
                            std::size_t part_bytes, RegionBuffers& buffers, const PartSink& sink) {
    const sequence::Region& region = chunk.region;
    const std::string shown = sequence::to_string(region);
    MELTOVA_SPAN(Debug, "rewrite_region", log::kv("region", shown));

    if (Status fetched = alignments.fetch(region.contig.view(), region.start, saturating_add(region.end, 1));
        !fetched.ok()) {
        return std::move(fetched)
            .error()
            .context("Could not fetch segment from BAM file")
            .context(fmt::format("Could not fetch region `{}` from BAM file", shown));
    }

    const sequence::ReadStarts own = sequence::own_read_starts(chunk);
    alignments.count_past_end(own.from, own.to);

    // The calls and the reference are loaded for all the bases the taken reads cover, also past the segment's end,
    // so that a read is annotated the same way whatever the segmentation.
    SegmentSites sites(site_readers, chunk, buffers.state());
    Scratch& scratch = buffers.state().scratch;

    const auto take = [&] {
        RecordPart taken = sink.take();
        taken.count = 0;
        taken.past_end = 0;
        return taken;
    };
    RecordPart part = take();
    std::size_t bytes = 0;
    while (true) {
        // Each read goes into the part's next record; one that is not taken leaves it for the next read.
        if (part.count == part.records.size()) {
            part.records.emplace_back(bam_init1());
            if (!part.records.back()) return Report("could not allocate an alignment record");
        }
        bam1_t* record = part.records[part.count].get();
        const int status = alignments.read(record);
        if (status == -1) break;
        if (status < -1) {
            return alignments.read_error(status).context("Failed to read BAM record");
        }
        const std::int64_t pos = record->core.pos;
        if (pos < 0 || static_cast<std::uint64_t>(pos) < region.start) continue;
        // Reads placed past the end of the sequence belong to the segment that ends it.
        if (!last_segment && static_cast<std::uint64_t>(pos) >= region.end && region.end < chunk.last_position) {
            continue;
        }
        const auto covered =
            static_cast<std::uint64_t>(bam_cigar2rlen(static_cast<int>(record->core.n_cigar), bam_get_cigar(record)));
        MELTOVA_TRY(
            sites.cover(static_cast<std::uint64_t>(pos), saturating_add(static_cast<std::uint64_t>(pos), covered)));

        MELTOVA_SPAN(Debug, "rewrite_record", log::kv("pos", pos));
        Status annotated = mode == RewriteMode::Standard
                               ? rewrite_standard(record, sites.calls(), sites.window(), scratch)
                               : rewrite_legacy(record, sites.calls(), sites.window(), scratch);
        if (!annotated.ok()) return std::move(annotated).error().context("failed to rewrite record");

        bytes += record_bytes(*record);
        ++part.count;
        if (bytes >= part_bytes) {
            if (!sink.send(std::move(part), bytes, false)) return false;
            part = take();
            bytes = 0;
        }
    }
    part.past_end = alignments.past_end();
    return sink.send(std::move(part), bytes, true);
}

Status rewrite_unplaced(bam1_t* record, RewriteMode mode) {
    const CallSites no_calls;
    const ContextWindow no_bases;
    Scratch scratch;
    Status annotated = mode == RewriteMode::Standard ? rewrite_standard(record, no_calls, no_bases, scratch)
                                                     : rewrite_legacy(record, no_calls, no_bases, scratch);
    return std::move(annotated).with_context([] { return "failed to rewrite record"; });
}

}  // namespace meltova::bam
