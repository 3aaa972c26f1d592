#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "utils/hts_handles.hpp"
#include "utils/result.hpp"

namespace meltova::sequence {

// An open, coordinate-sorted and indexed BAM or CRAM file (.bai, .csi or .crai next to it) with its header, and the
// region it is positioned on. Its reference is the FASTA file, which CRAM decoding needs. It starts no decompression
// threads.
//
// Reading is tri-state, as in htslib: `read` gives >= 0 for a record, -1 at the end of the region, < -1 on error.
//
// Thread safety: one thread at a time; every worker opens its own, or reopens one (`reopen`).
class AlignmentReader {
  public:
    // Fails with the library's error, the samtools sort/index suggestion and the .bai note when the file or its
    // index cannot be opened, and with "Failed to set FASTA reference for BAM reader" when the reference cannot be
    // attached.
    static Result<AlignmentReader> open(const std::string& path, const std::string& fasta_path);

    // Opens the same file again, positioned on nothing. A BAM reader shares this reader's index, which htslib only
    // reads while it queries, so that many readers hold one index; a CRAM index belongs to the file handle that
    // loaded it, so a CRAM reader loads its own. Fails as `open`. Safe to call from several threads at once.
    Result<AlignmentReader> reopen() const;

    // The reference sequences of the header, in header order, with their lengths as its text gives them, 2^32 and
    // more included.
    std::size_t target_count() const noexcept;
    std::string_view target_name(std::size_t tid) const noexcept;
    std::uint64_t target_length(std::size_t tid) const noexcept;
    // The header as SAM text.
    std::string header_text() const;
    // The path the reader was opened with.
    const std::string& path() const noexcept { return path_; }
    // Whether the file is CRAM, which is read by whole containers, rather than BAM.
    bool is_cram() const noexcept;
    // The index of a sequence named in the header, or nothing.
    std::optional<std::size_t> target_id(std::string_view name) const;

    // Positions the reader on the records overlapping [start, end) of the named sequence; ends any earlier fetch. A
    // fetch that reaches the sequence's end also yields the records placed past it.
    Status fetch(std::string_view contig, std::uint64_t start, std::uint64_t end);
    // Counts, among the records that the current fetch yields from now on, those whose start lies in [from, to) and
    // whose alignment reaches past the end of their sequence, so that the one segment whose core holds a read's start
    // counts it. `past_end` gives the count; a new fetch stops the counting and clears it.
    void count_past_end(std::uint64_t from, std::uint64_t to) noexcept {
        count_from_ = from;
        count_to_ = to;
    }
    std::uint64_t past_end() const noexcept { return past_end_; }
    // Positions the reader on the records placed on no sequence (unmapped, without a position), which the file
    // keeps after all the others; ends any earlier fetch.
    Status fetch_unplaced();
    // The next record of the fetched region into `record`: >= 0 read, -1 end, < -1 error (also when nothing was
    // fetched).
    int read(bam1_t* record);

    // What an error status of `read` means, with the status ("htslib status -4"). Two causes that htslib logs only at
    // the verbose level are told apart on this path: an index older than the file, and, for CRAM, a reference whose
    // bases of the fetched sequence differ from those the file was written with (which reads the whole sequence).
    // Other failures carry the note to run with `-v` for htslib's own message.
    Report read_error(int status) const;

  private:
    AlignmentReader(std::string path, std::string fasta_path, hts::HtsFilePtr file, hts::SamHdrPtr header,
                    std::shared_ptr<hts_idx_t> index)
        : path_(std::move(path)),
          fasta_path_(std::move(fasta_path)),
          file_(std::move(file)),
          header_(std::move(header)),
          index_(std::move(index)) {}

    // Opens the file and its header; loads the index unless `index` is given.
    static Result<AlignmentReader> open_with(const std::string& path, const std::string& fasta_path,
                                             std::shared_ptr<hts_idx_t> index);

    std::string path_;
    std::string fasta_path_;
    hts::HtsFilePtr file_;
    hts::SamHdrPtr header_;
    std::shared_ptr<hts_idx_t> index_;  // shared by the BAM readers reopened from one another
    hts::HtsItrPtr iterator_;
    bool empty_ = false;                // the fetch has nothing to give
    std::optional<std::size_t> fetched_tid_;  // the sequence of the current fetch; nothing for the unplaced reads
    std::uint64_t fetched_length_ = 0;  // the length of the fetched sequence
    std::uint64_t count_from_ = 0;
    std::uint64_t count_to_ = 0;
    std::uint64_t past_end_ = 0;
};

// The one warning of a run whose reads reach past the end of their sequence (nothing when `reads` is 0): their bases
// beyond the end are skipped, as htslib-based tools do.
void warn_reads_past_end(std::uint64_t reads);

}  // namespace meltova::sequence
