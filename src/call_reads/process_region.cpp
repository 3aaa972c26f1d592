#include "call_reads/process_region.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "call_reads/read_strand.hpp"
#include "sequence/region.hpp"
#include "utils/logging.hpp"
#include "utils/utf8.hpp"

namespace meltova::call_reads {

namespace {

constexpr std::string_view kLogTarget = "meltova::call_reads::process_region";

constexpr std::uint64_t kMaxMargin = std::numeric_limits<std::uint64_t>::max() / 4;

// The 4-bit codes of a stored base (htslib's seq_nt16 table); a record without stored bases (SEQ "*") reads as N.
constexpr int kCodeA = 1;
constexpr int kCodeC = 2;
constexpr int kCodeG = 4;
constexpr int kCodeT = 8;
constexpr int kCodeN = 15;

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

// The marks at [index, index + 8) as one word.
std::uint64_t eight_marks(std::span<const std::uint8_t> marks, std::uint64_t index) noexcept {
    std::uint64_t word = 0;
    std::memcpy(&word, marks.data() + index, sizeof(word));
    return word;
}

}  // namespace

RegionReads::RegionReads(const PerReadParams& params)
    : params_(&params),
      filter_{{}, params.read_flags.include_flags, params.read_flags.exclude_flags, params.unpaired} {}

Status RegionReads::start(sequence::Readers& readers, bed::MeltovaBedReader* calls,
                          const sequence::ChunkRegion& segment) {
    readers_ = &readers;
    calls_ = calls;
    segment_ = segment;
    lowered_ = segment;
    if (lowered_.region.start > 0) --lowered_.region.start;
    margin_ = params_->segment_overlap;
    too_long_ = 0;
    window_.reset(segment.last_position);
    MELTOVA_TRY(window_.load(readers, calls, lowered_, segment.region.end, margin_));
    MELTOVA_TRY(fetch_reads(readers.bam, lowered_.region));
    const sequence::ReadStarts own = sequence::own_read_starts(segment);
    readers.bam.count_past_end(own.from, own.to);
    if (!record_) {
        record_.reset(bam_init1());
        if (!record_) return Report("Failed to allocate a BAM record");
    }
    row_.chr = segment.region.contig;
    return success();
}

Result<const bed::PerRead*> RegionReads::next() {
    while (true) {
        const int status = readers_->bam.read(record_.get());
        if (status == -1) return static_cast<const bed::PerRead*>(nullptr);
        if (status < -1) return readers_->bam.read_error(status).context("Failed to read BAM record");
        const bam1_core_t& core = record_->core;
        if (core.pos < 0 || static_cast<std::uint64_t>(core.pos) < segment_.region.start ||
            static_cast<std::uint64_t>(core.pos) >= segment_.region.end) {
            continue;
        }
        if (!filter_.accepts(*record_) || core.qual < params_->min_mapq) continue;
        if (static_cast<std::uint64_t>(core.l_qseq) > params_->max_read_length) {
            ++too_long_;
            continue;
        }
        const auto reference_length =
            static_cast<std::uint64_t>(bam_cigar2rlen(static_cast<int>(core.n_cigar), bam_get_cigar(record_.get())));
        // The read's bases and the one after its last, which the CpG test of that base looks at.
        const std::uint64_t needed =
            std::min(static_cast<std::uint64_t>(core.pos) + reference_length + 1, window_.contig_end());
        if (needed > window_.end()) {
            // Growing at least twofold keeps a segment of many long reads (RNA skips) from fetching at every read.
            margin_ = std::max(needed - segment_.region.end, margin_ > kMaxMargin / 2 ? kMaxMargin : 2 * margin_);
            MELTOVA_TRY(window_.load(*readers_, calls_, lowered_, segment_.region.end, margin_));
        }
        if (Status filled = fill_row(*record_, reference_length); !filled.ok()) {
            return std::move(filled).error().context("Failed to read record");
        }
        if (row_.num_cpg != 0 || params_->all_reads) return &row_;
    }
}

Status RegionReads::fill_row(const bam1_t& record, std::uint64_t reference_length) {
    const bam1_core_t& core = record.core;
    row_.start = static_cast<std::uint64_t>(core.pos);
    row_.end = row_.start + reference_length;
    const std::string_view name(bam_get_qname(&record));
    // Read names are ASCII but for rare exceptions, which take the full check.
    const bool ascii =
        std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii || is_valid_utf8(name)) {
        row_.read_id.assign(name);
    } else {
        row_.read_id.clear();
    }
    row_.mapq = core.qual;
    // The magnitude of TLEN, also for the most negative value.
    row_.insert_size = core.isize < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(core.isize)
                                      : static_cast<std::uint64_t>(core.isize);
    row_.read_length = static_cast<std::uint64_t>(core.l_qseq);
    row_.flag = core.flag;
    row_.mod_cpgs.clear();
    row_.unmod_cpgs.clear();
    row_.snp_cpgs.clear();
    row_.mod_denovos.clear();
    row_.unmod_denovos.clear();

    const types::Strand strand = strand_of_origin(record, params_->unpaired, params_->exclude_ambiguous);
    const std::uint64_t clip = params_->count_clipped ? 0 : leading_soft_clip(record);
    MELTOVA_TRY(walk_aligned_bases(record, strand, clip));

    const std::size_t cpgs = row_.mod_cpgs.size() + row_.unmod_cpgs.size() + row_.snp_cpgs.size();
    row_.num_cpg = static_cast<std::uint16_t>(std::min<std::size_t>(cpgs, std::numeric_limits<std::uint16_t>::max()));
    row_.num_mod = row_.mod_cpgs.size();
    return success();
}

// Fills the row's position lists from the read's aligned bases (M, = and X operations). Only marked positions are
// looked at: the CpG base of the read's strand and de novo calls.
Status RegionReads::walk_aligned_bases(const bam1_t& record, types::Strand strand, std::uint64_t clip) {
    std::uint8_t wanted = ReadWindow::kDenovo;
    int modified = kCodeT;
    int unmodified = kCodeC;
    if (strand == types::Strand::OT) {
        wanted |= ReadWindow::kTopCpg;
    } else if (strand == types::Strand::OB) {
        wanted |= ReadWindow::kBottomCpg;
        modified = kCodeA;
        unmodified = kCodeG;
    }
    const std::span<const std::uint8_t> marks = window_.marks();
    const std::uint64_t wanted_bytes = wanted * 0x0101010101010101ULL;
    const std::uint32_t* cigar = bam_get_cigar(&record);
    const std::uint8_t* seq = bam_get_seq(&record);
    const auto seq_length = static_cast<std::uint64_t>(record.core.l_qseq);
    std::uint64_t query = 0;
    auto reference = static_cast<std::uint64_t>(record.core.pos);
    for (std::uint32_t k = 0; k < record.core.n_cigar; ++k) {
        const std::uint64_t length = bam_cigar_oplen(cigar[k]);
        const int type = bam_cigar_type(bam_cigar_op(cigar[k]));
        // An alignment that hangs off the end of its contig has no reference there.
        const std::uint64_t count =
            type == 3 && reference < window_.contig_end() ? std::min(length, window_.contig_end() - reference) : 0;
        if (count > 0) {
            if (reference < window_.start()) return Report("Failed to calculate index for position");
            const std::uint64_t first = reference - window_.start();
            if (first >= window_.size()) return Report("reading ref base from sequence");
            if (query < clip) {
                return Report("Can't determine position in read")
                    .note("When subtracting leading clippings, the position would be negative");
            }
            if (first + count > window_.size()) return Report("reading ref base from sequence");
            for (std::uint64_t j = 0; j < count; ++j) {
                // Most stretches of a read hold no marked position: eight marks are passed over at a time.
                if (j + 8 <= count && (eight_marks(marks, first + j) & wanted_bytes) == 0) {
                    j += 7;
                    continue;
                }
                const std::uint8_t mark = marks[first + j];
                if ((mark & wanted) == 0) continue;
                const std::uint64_t read_index = query + j;
                const std::uint64_t p = read_index - clip;
                if ((mark & wanted & (ReadWindow::kTopCpg | ReadWindow::kBottomCpg)) != 0) {
                    const int code = read_index < seq_length ? bam_seqi(seq, read_index) : kCodeN;
                    (code == modified     ? row_.mod_cpgs
                     : code == unmodified ? row_.unmod_cpgs
                                          : row_.snp_cpgs)
                        .push_back(p);
                }
                if ((mark & ReadWindow::kDenovo) != 0) {
                    ((mark & ReadWindow::kMethylated) != 0 ? row_.mod_denovos : row_.unmod_denovos).push_back(p);
                }
            }
        }
        if ((type & 1) != 0) query += length;
        if ((type & 2) != 0) reference += length;
    }
    return success();
}

Result<RegionRows> process_region(sequence::Readers& readers, bed::MeltovaBedReader* calls,
                                  const sequence::ChunkRegion& segment, const PerReadParams& params) {
    MELTOVA_SPAN(Debug, "process_region", log::kv("region", sequence::to_string(segment.region)));
    RegionReads reads(params);
    MELTOVA_TRY(reads.start(readers, calls, segment));
    RegionRows result;
    while (true) {
        MELTOVA_TRY_ASSIGN(const bed::PerRead* row, reads.next());
        if (row == nullptr) break;
        result.rows.push_back(*row);
    }
    result.too_long = reads.too_long();
    result.past_end = reads.past_end();
    MELTOVA_DEBUG(fmt::format("Processed region with {} records", result.rows.size()),
                  log::kv("records", result.rows.size()));
    return result;
}

}  // namespace meltova::call_reads
