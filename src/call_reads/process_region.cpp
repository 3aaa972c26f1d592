#include "call_reads/process_region.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>

#include <fmt/format.h>
#include <htslib/sam.h>

#include "call/pileup/pileup_read_filter.hpp"
#include "call_reads/read_strand.hpp"
#include "meltova-types/base.hpp"
#include "sequence/region.hpp"
#include "utils/hts_handles.hpp"
#include "utils/logging.hpp"
#include "utils/report_hook.hpp"
#include "utils/utf8.hpp"

namespace meltova::call_reads {

namespace {

constexpr std::string_view kLogTarget = "meltova::call_reads::process_region";

constexpr std::uint64_t kMaxMargin = std::numeric_limits<std::uint64_t>::max() / 4;

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// What a calls-BED row says about its position.
struct CallAt {
    bool denovo = false;
    bool methylated = false;
};
using CallsMap = std::unordered_map<std::uint64_t, CallAt>;

// The reference bases of the window with the position of their first base, and the end of the contig, past which
// a read has no reference.
struct Window {
    std::uint64_t start = 0;
    std::vector<std::uint8_t> seq;
    std::uint64_t contig_end = 0;

    std::uint64_t end() const noexcept { return start + seq.size(); }
    std::size_t size() const noexcept { return seq.size(); }
};

// The bound as a signed 64-bit number, as the alignment index takes it.
Result<std::uint64_t> index_bound(std::uint64_t value, std::string_view what) {
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return Report(fmt::format("{} is invalid i64", what)).context("Could not convert region string");
    }
    return value;
}

// Positions the reader on the reads overlapping [lowered start, segment end + 1).
Status fetch_reads(sequence::AlignmentReader& bam, const sequence::Region& lowered) {
    Status fetched = [&]() -> Status {
        MELTOVA_TRY_ASSIGN(const std::uint64_t start, index_bound(lowered.start, "start"));
        // The largest u64 has no successor; as a bound it is out of range all the same.
        const std::uint64_t last = std::numeric_limits<std::uint64_t>::max();
        MELTOVA_TRY_ASSIGN(const std::uint64_t end, index_bound(lowered.end == last ? last : lowered.end + 1, "end"));
        return bam.fetch(lowered.contig.view(), start, end).with_context([] {
            return "Could not fetch segment from BAM file";
        });
    }();
    return std::move(fetched).with_context(
        [&] { return fmt::format("Could not fetch region `{}` from BAM file", sequence::to_string(lowered)); });
}

// The calls of the window: a read that starts in the segment may reach into the margin past its end.
Result<CallsMap> load_calls(bed::MeltovaBedReader& calls, const sequence::Region& window) {
    auto query = sequence::to_one_based(window);
    if (!query.ok()) {
        return std::move(query)
            .error()
            .context("Failed to convert segment region for querying calls")
            .note(bug_report_note());
    }
    auto rows = calls.query(query->contig.view(), query->first, query->last);
    if (!rows.ok()) return std::move(rows).error().context("Failed to query calls BED file");
    CallsMap map;
    map.reserve(rows->size());
    for (const bed::SimpleMeltovaBedRecord& row : *rows) {
        CallAt call;
        if (const auto* denovo = std::get_if<bed::DenovoCpGCall>(&row.call)) call = {true, denovo->methylated};
        map.insert_or_assign(std::uint64_t{row.start}, call);
    }
    return map;
}

// The leading soft clip, which precedes every aligned base of SEQ. A leading hard clip is not part of SEQ and so
// takes nothing from the read positions.
//
//   5H3S10M   SEQ index 3 is the first aligned base: read position 0 (3 with --count-clipped)
std::uint64_t leading_soft_clip(const bam1_t& record) noexcept {
    const std::uint32_t* cigar = bam_get_cigar(&record);
    for (std::uint32_t i = 0; i < record.core.n_cigar && i < 2; ++i) {
        const int op = bam_cigar_op(cigar[i]);
        if (op == BAM_CSOFT_CLIP) return bam_cigar_oplen(cigar[i]);
        if (op != BAM_CHARD_CLIP) break;
    }
    return 0;
}

// Fills the row's position lists from the read's aligned bases (M, = and X operations).
Status walk_aligned_bases(const bam1_t& record, const Window& window, const CallsMap& calls, types::Strand strand,
                          std::uint64_t clip, bed::PerRead& row) {
    const std::uint32_t* cigar = bam_get_cigar(&record);
    const std::uint8_t* seq = bam_get_seq(&record);
    const auto seq_length = static_cast<std::uint64_t>(record.core.l_qseq);
    std::uint64_t query = 0;
    auto reference = static_cast<std::uint64_t>(record.core.pos);
    for (std::uint32_t k = 0; k < record.core.n_cigar; ++k) {
        const std::uint64_t length = bam_cigar_oplen(cigar[k]);
        const int type = bam_cigar_type(bam_cigar_op(cigar[k]));
        if (type == 3) {
            for (std::uint64_t j = 0; j < length; ++j) {
                const std::uint64_t ref_pos = reference + j;
                const std::uint64_t read_index = query + j;
                // An alignment that hangs off the end of its contig has no reference there.
                if (ref_pos >= window.contig_end) break;
                if (ref_pos < window.start) return Report("Failed to calculate index for position");
                const std::uint64_t i = ref_pos - window.start;
                if (i >= window.size()) return Report("reading ref base from sequence");
                // A record without stored bases (SEQ "*") reads as N.
                const types::Base base = read_index < seq_length
                                             ? types::base_from_char(seq_nt16_str[bam_seqi(seq, read_index)])
                                             : types::Base::N;
                if (read_index < clip) {
                    return Report("Can't determine position in read")
                        .note("When subtracting leading clippings, the position would be negative");
                }
                const std::uint64_t p = read_index - clip;
                if (strand == types::Strand::OT && window.seq[i] == 'C' && i + 1 < window.size() &&
                    window.seq[i + 1] == 'G') {
                    (base == types::Base::T   ? row.mod_cpgs
                     : base == types::Base::C ? row.unmod_cpgs
                                              : row.snp_cpgs)
                        .push_back(p);
                } else if (strand == types::Strand::OB && window.seq[i] == 'G' && i >= 1 && window.seq[i - 1] == 'C') {
                    (base == types::Base::A   ? row.mod_cpgs
                     : base == types::Base::G ? row.unmod_cpgs
                                              : row.snp_cpgs)
                        .push_back(p);
                }
                if (const auto call = calls.find(ref_pos); call != calls.end() && call->second.denovo) {
                    (call->second.methylated ? row.mod_denovos : row.unmod_denovos).push_back(p);
                }
            }
        }
        if ((type & 1) != 0) query += length;
        if ((type & 2) != 0) reference += length;
    }
    return success();
}

Result<bed::PerRead> read_row(const bam1_t& record, const sequence::ChunkRegion& segment, const Window& window,
                              const CallsMap& calls, const PerReadParams& params) {
    const bam1_core_t& core = record.core;
    bed::PerRead row;
    row.chr = segment.region.contig;
    row.start = static_cast<std::uint64_t>(core.pos);
    row.end =
        row.start + static_cast<std::uint64_t>(bam_cigar2rlen(static_cast<int>(core.n_cigar), bam_get_cigar(&record)));
    const std::string_view name(bam_get_qname(&record));
    if (is_valid_utf8(name)) row.read_id = name;
    row.mapq = core.qual;
    // The magnitude of TLEN, also for the most negative value.
    row.insert_size = core.isize < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(core.isize)
                                     : static_cast<std::uint64_t>(core.isize);
    row.read_length = static_cast<std::uint64_t>(core.l_qseq);
    row.flag = core.flag;

    const types::Strand strand = strand_of_origin(record, params.unpaired, params.exclude_ambiguous);
    const std::uint64_t clip = params.count_clipped ? 0 : leading_soft_clip(record);
    MELTOVA_TRY(walk_aligned_bases(record, window, calls, strand, clip, row));

    const std::size_t cpgs = row.mod_cpgs.size() + row.unmod_cpgs.size() + row.snp_cpgs.size();
    row.num_cpg = static_cast<std::uint16_t>(std::min<std::size_t>(cpgs, std::numeric_limits<std::uint16_t>::max()));
    row.num_mod = row.mod_cpgs.size();
    return row;
}

}  // namespace

Result<RegionRows> process_region(sequence::Readers& readers, bed::MeltovaBedReader* calls,
                                  const sequence::ChunkRegion& segment, const PerReadParams& params) {
    MELTOVA_SPAN(Debug, "process_region", log::kv("region", sequence::to_string(segment.region)));
    sequence::ChunkRegion lowered = segment;
    if (lowered.region.start > 0) --lowered.region.start;

    Window window;
    window.contig_end = segment.last_position;
    CallsMap calls_map;
    // Loads the reference bases and the calls of [lowered start, segment end + margin).
    std::uint64_t margin = params.segment_overlap;
    const auto load_window = [&]() -> Status {
        auto reference = readers.segment(lowered, margin);
        if (!reference.ok()) return std::move(reference).error().context("Could not fetch segment from BAM file");
        window.start = reference->start;
        window.seq = std::move(reference->seq);
        // A reference sequence shorter than the alignment header says ends where its bases end.
        if (window.end() < std::min(saturating_add(segment.region.end, margin), window.contig_end)) {
            window.contig_end = window.end();
        }
        if (calls != nullptr) {
            const sequence::Region window_region{lowered.region.contig, window.start, window.end()};
            MELTOVA_TRY_ASSIGN(calls_map, load_calls(*calls, window_region));
        }
        return success();
    };
    MELTOVA_TRY(load_window());

    MELTOVA_TRY(fetch_reads(readers.bam, lowered.region));

    const pileup::PileupReadFilter filter{
        {}, params.read_flags.include_flags, params.read_flags.exclude_flags, params.unpaired};
    const std::uint64_t span = segment.region.end - lowered.region.start;
    RegionRows result;
    std::vector<bed::PerRead>& rows = result.rows;
    rows.reserve(params.all_reads ? span : span / 10);
    const hts::Bam1Ptr record(bam_init1());
    if (!record) return Report("Failed to allocate a BAM record");
    while (true) {
        const int status = readers.bam.read(record.get());
        if (status == -1) break;
        if (status < -1) {
            return sequence::AlignmentReader::read_error(status).context("Failed to read BAM record");
        }
        const bam1_core_t& core = record->core;
        if (core.pos < 0 || static_cast<std::uint64_t>(core.pos) < segment.region.start ||
            static_cast<std::uint64_t>(core.pos) >= segment.region.end) {
            continue;
        }
        if (!filter.accepts(*record) || core.qual < params.min_mapq) continue;
        if (static_cast<std::uint64_t>(core.l_qseq) > params.max_read_length) {
            ++result.too_long;
            continue;
        }
        // The read's bases and the one after its last, which the CpG test of that base looks at.
        const std::uint64_t needed = std::min(static_cast<std::uint64_t>(core.pos) +
                                                  static_cast<std::uint64_t>(bam_cigar2rlen(
                                                      static_cast<int>(core.n_cigar), bam_get_cigar(record.get()))) +
                                                  1,
                                              window.contig_end);
        if (needed > window.end()) {
            // Growing at least twofold keeps a segment of many long reads (RNA skips) from fetching at every read.
            margin = std::max(needed - segment.region.end, margin > kMaxMargin / 2 ? kMaxMargin : 2 * margin);
            MELTOVA_TRY(load_window());
        }
        auto row = read_row(*record, segment, window, calls_map, params);
        if (!row.ok()) return std::move(row).error().context("Failed to read record");
        if (row->num_cpg != 0 || params.all_reads) rows.push_back(std::move(row).value());
    }
    MELTOVA_DEBUG(fmt::format("Processed region with {} records", rows.size()), log::kv("records", rows.size()));
    // A row is close to a kilobyte: the reserve must not travel through the channel, which holds many segments.
    rows.shrink_to_fit();
    return result;
}

}  // namespace meltova::call_reads
