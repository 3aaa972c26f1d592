/*
 * Wraps an htslib BAM or CRAM handle together with its header and index. Opening names a file of
 * another format, checks for truncation, reads the header and swaps in long lengths where needed,
 * then loads or shares the index and attaches the FASTA reference. `fetch` or `fetch_unplaced`
 * resets all per-region state and builds an iterator. `read` pulls records from that iterator,
 * turns end-of-stream failures into errors and counts reads that reach past their sequence's end.
 * `read_error` then explains a failing status.
 */
#include "sequence/alignment_reader.hpp"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>

#include <fmt/format.h>

#include "sequence/fasta_reader.hpp"
#include "sequence/input_kind.hpp"
#include "sequence/read_failure.hpp"
#include "utils/hts_end_of_file.hpp"
#include "utils/logging.hpp"

namespace meltova::sequence {

namespace {

constexpr std::string_view kLogTarget = "meltova::sequence::alignment_reader";

// Callers set errno to 0 before each htslib call, so a nonzero errno here comes from that call.
Report library_error(std::string fallback) {
    if (errno != 0) return Report::from_errno(errno);
    return Report(std::move(fallback));
}

Report open_error(Report cause, const std::string& path) {
    const std::string quoted = quoted_path(path);
    return std::move(cause)
        .context(fmt::format("Failed to open indexed alignment file {}", quoted))
        .suggestion(fmt::format(
            "Ensure the BAM file is sorted and indexed with `samtools sort {}` and `samtools index {}`, respectively.",
            quoted, quoted))
        .note("If you have a .bai file, ensure it is in the same directory as the BAM file.");
}

// htslib 1.16 takes a BAM header's lengths from its binary part, which cuts a length of 2^32 or more to 2^32 - 1,
// and writes that length over the text's LN when it parses the text. The text as read still holds the true lengths,
// which htslib keeps when it reads the header as SAM text: that header serves instead where it lists the same
// sequences with the same lengths, the cut ones aside.
hts::SamHdrPtr with_long_lengths(hts::SamHdrPtr header) {
    // 2^32 - 1, the value a cut 32-bit length ends up as.
    constexpr hts_pos_t kCut = std::numeric_limits<std::uint32_t>::max();
    const int count = sam_hdr_nref(header.get());
    bool cut = false;
    // The search stops at the first cut length. A header without one is returned as read, with no
    // re-parse.
    for (int tid = 0; tid < count && !cut; ++tid) cut = sam_hdr_tid2len(header.get(), tid) == kCut;
    if (!cut) return header;
    hts::SamHdrPtr parsed(sam_hdr_parse(sam_hdr_length(header.get()), sam_hdr_str(header.get())));
    // If the text does not parse, or lists a different number of sequences, the binary header is
    // kept.
    if (!parsed || sam_hdr_nref(parsed.get()) != count) return header;
    for (int tid = 0; tid < count; ++tid) {
        const hts_pos_t binary = sam_hdr_tid2len(header.get(), tid);
        const hts_pos_t text = sam_hdr_tid2len(parsed.get(), tid);
        // A cut entry matches any text length of at least 2^32 - 1: binary 4294967295 with text
        // 5000000000 counts as the same. Every other entry must match exactly, and so must every
        // name.
        const bool same = binary == kCut ? text >= kCut : text == binary;
        if (!same || std::strcmp(sam_hdr_tid2name(parsed.get(), tid), sam_hdr_tid2name(header.get(), tid)) != 0) {
            return header;
        }
    }
    return parsed;
}

}  // namespace

Result<AlignmentReader> AlignmentReader::open(const std::string& path, const std::string& fasta_path) {
    // A file of another format is named for what it is, rather than by the error htslib would leave.
    if (std::optional<Report> other = not_alignments(path)) return open_error(std::move(*other), path);
    // A null index makes `open_with` load the index from disk.
    return open_with(path, fasta_path, nullptr);
}

Result<AlignmentReader> AlignmentReader::reopen() const {
    // Only a BAM index is passed on; a CRAM reader gets null and loads its own.
    const bool shareable = hts_get_format(file_.get())->format == bam;
    return open_with(path_, fasta_path_, shareable ? index_ : nullptr);
}

Result<AlignmentReader> AlignmentReader::open_with(const std::string& path, const std::string& fasta_path,
                                                   std::shared_ptr<hts_idx_t> index) {
    errno = 0;
    hts::HtsFilePtr file(sam_open(path.c_str(), "r"));
    if (!file) return open_error(library_error("htslib could not open the file"), path);
    const htsFormatCategory category = hts_get_format(file.get())->category;
    // Rejects files htslib can open that hold something other than sequence data.
    if (category != sequence_data) return open_error(Report("not an alignment file"), path);
    // A file cut short reads as one holding fewer records, and a region past the cut as an empty one.
    if (Status whole = hts::check_end_of_file(file.get(), path); !whole.ok()) {
        return std::move(whole).error().context(fmt::format("Failed to open alignment file {}", quoted_path(path)));
    }

    errno = 0;
    hts::SamHdrPtr header(sam_hdr_read(file.get()));
    if (!header) return open_error(library_error("htslib could not read the header"), path);
    // The swap happens before any length lookup, so `target_length` and `fetch` see lengths of
    // 2^32 and more.
    header = with_long_lengths(std::move(header));

    // A shared index skips loading; the file handle is still new.
    if (!index) {
        errno = 0;
        hts::HtsIdxPtr loaded(sam_index_load(file.get(), path.c_str()));
        if (!loaded) {
            // `missing_alignment_index` is told whether the file is CRAM. If it finds nothing to
            // report, htslib's own error is used.
            std::optional<Report> missing = missing_alignment_index(path, hts_get_format(file.get())->format == cram);
            return open_error(missing ? std::move(*missing) : library_error("htslib could not load the index"), path);
        }
        index = std::move(loaded);
    }

    if (hts_set_fai_filename(file.get(), fasta_path.c_str()) != 0) {
        return library_error("htslib refused the reference file")
            .context("Failed to set FASTA reference for BAM reader")
            .note(
                "Meltova itself already opened the FASTA file successfully, this error is from the BAM reader "
                "implementation");
    }
    return AlignmentReader(path, fasta_path, std::move(file), std::move(header), std::move(index));
}

std::size_t AlignmentReader::target_count() const noexcept {
    const int count = sam_hdr_nref(header_.get());
    // A negative count from htslib reads as no sequences.
    return count > 0 ? static_cast<std::size_t>(count) : 0;
}

std::string_view AlignmentReader::target_name(std::size_t tid) const noexcept {
    const char* name = sam_hdr_tid2name(header_.get(), static_cast<int>(tid));
    // A null name, as for an unknown tid, becomes an empty view.
    return name != nullptr ? std::string_view(name) : std::string_view();
}

std::uint64_t AlignmentReader::target_length(std::size_t tid) const noexcept {
    const hts_pos_t length = sam_hdr_tid2len(header_.get(), static_cast<int>(tid));
    return length > 0 ? static_cast<std::uint64_t>(length) : 0;
}

bool AlignmentReader::is_cram() const noexcept { return hts_get_format(file_.get())->format == cram; }

std::string AlignmentReader::header_text() const {
    const char* text = sam_hdr_str(header_.get());
    return text != nullptr ? std::string(text) : std::string();
}

std::optional<std::size_t> AlignmentReader::target_id(std::string_view name) const {
    // Copied so htslib gets a NUL-terminated name.
    const std::string text(name);
    const int tid = sam_hdr_name2tid(header_.get(), text.c_str());
    if (tid < 0) return std::nullopt;
    return static_cast<std::size_t>(tid);
}

Status AlignmentReader::fetch(std::string_view contig, std::uint64_t start, std::uint64_t end) {
    // The state is cleared before any check, so a failed fetch leaves no iterator: `read` then
    // gives -2, and nothing is counted until `count_past_end` is called again.
    iterator_.reset();
    empty_ = false;
    count_from_ = count_to_ = past_end_ = 0;
    const std::optional<std::size_t> tid = target_id(contig);
    fetched_tid_ = tid;
    if (!tid) return Report(fmt::format("sequence {} is not in the header", quoted_path(contig)));
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<hts_pos_t>::max());
    if (start > kMax || end > kMax) return Report("region is too large for the alignment index");
    fetched_length_ = target_length(*tid);
    // Widening an end at or beyond the length also yields records placed past the end. For a
    // 1000-base sequence, [900, 1000) becomes [900, max).
    if (end >= fetched_length_) end = kMax;
    errno = 0;
    iterator_.reset(sam_itr_queryi(index_.get(), static_cast<int>(*tid), static_cast<hts_pos_t>(start),
                                   static_cast<hts_pos_t>(end)));
    if (!iterator_) return library_error("htslib could not query the alignment index");
    return success();
}

Status AlignmentReader::fetch_unplaced() {
    iterator_.reset();
    empty_ = false;
    count_from_ = count_to_ = past_end_ = 0;
    fetched_tid_.reset();
    errno = 0;
    iterator_.reset(sam_itr_queryi(index_.get(), HTS_IDX_NOCOOR, 0, 0));
    if (iterator_) return success();
    // htslib has no query for the unplaced reads of a file without records; it has none to give.
    const int saved = errno;
    hts::Bam1Ptr record(bam_init1());
    // The probe reads from the file's current position. A -1 without a stream failure means there
    // are no records at all, so the fetch is empty rather than failed.
    if (record && sam_read1(file_.get(), header_.get(), record.get()) == -1 && !hts::stream_failed(file_.get())) {
        empty_ = true;
        return success();
    }
    // Restored so the error reports the failed query, not the probe.
    errno = saved;
    return library_error("htslib could not query the alignment index for unplaced reads");
}

Report AlignmentReader::read_error(int status) const {
    // The stale-index check comes first. The CRAM reference check needs a fetched sequence to
    // compare, so it is skipped after `fetch_unplaced`.
    if (std::optional<Report> stale = stale_index(path_, is_cram(), status)) return std::move(*stale);
    if (is_cram() && fetched_tid_) {
        std::optional<Report> mismatch =
            reference_mismatch(header_.get(), target_name(*fetched_tid_), path_, fasta_path_, status);
        if (mismatch) return std::move(*mismatch);
    }
    std::string text;
    switch (status) {
        case -2:
            text = "the file is truncated or its compressed data is damaged";
            break;
        case -4:
            text = "htslib rejected a record (for example: CIGAR and query sequence lengths differ)";
            break;
        default:
            text = "htslib could not decode the next record";
            break;
    }
    return Report(fmt::format("{} (htslib status {})", text, status))
        .note("Run with `-v` to see htslib's own message about the failure");
}

int AlignmentReader::read(bam1_t* record) {
    // Checked before the iterator, since an empty unplaced fetch has none.
    if (empty_) return -1;
    if (!iterator_) return -2;
    const int status = sam_itr_next(file_.get(), iterator_.get(), record);
    // A -1 from a failed stream is an error, not the end of the region.
    if (status == -1 && hts::stream_failed(file_.get())) return -2;
    // Unplaced records (pos < 0) are never counted. With the default window [0, 0) nothing is
    // counted. For example, a read at 990 whose alignment ends at 1010 on a 1000-base sequence
    // counts if 990 lies in [count_from_, count_to_).
    if (status >= 0 && record->core.pos >= 0) {
        const auto pos = static_cast<std::uint64_t>(record->core.pos);
        const bool counted = pos >= count_from_ && pos < count_to_;
        if (counted && static_cast<std::uint64_t>(bam_endpos(record)) > fetched_length_) ++past_end_;
    }
    return status;
}

void warn_reads_past_end(std::uint64_t reads) {
    // A run with no such reads logs nothing.
    if (reads == 0) return;
    MELTOVA_WARN(
        fmt::format("{} reads reach past the end of their reference sequence: their bases beyond it are skipped",
                    reads),
        log::kv("reads", reads));
}

}  // namespace meltova::sequence
