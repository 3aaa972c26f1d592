#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sequence/fasta_index.hpp"
#include "utils/hts_handles.hpp"
#include "utils/result.hpp"

namespace meltova::sequence {

// The open, indexed reference: FASTA, plain or bgzip-compressed, with its .fai (and .gzi) index. A missing index
// is built next to the FASTA file where htslib can.
//
// Thread safety: one thread at a time; every worker opens its own.
class FastaReader {
  public:
    // Fails with "Failed to open FASTA file \"{path}\"" and the `samtools faidx` suggestion, also when the file is
    // shorter than its index says or, bgzip-compressed, ends without the BGZF end-of-file block.
    static Result<FastaReader> open(std::string path);

    // The bases of [start, end) of `contig`, every lower-case ASCII letter turned upper-case; other bytes (N, IUPAC
    // codes) stay as they are. The range is clamped to the sequence. Fails with
    // "Failed to fetch sequence {contig}:{start}-{end} from \"{path}\"" (the 0-based numbers as passed), also when the
    // file holds fewer bases than its index says.
    Result<std::vector<std::uint8_t>> fetch_seq(std::string_view contig, std::uint64_t start, std::uint64_t end) const;
    // The same bases appended to `bases`, which is left as it was on error.
    Status append_seq(std::string_view contig, std::uint64_t start, std::uint64_t end,
                      std::vector<std::uint8_t>& bases) const;

    // The length of `contig`, or nothing when the index does not hold it.
    std::optional<std::uint64_t> sequence_length(std::string_view contig) const { return index_.length(contig); }

    const std::string& path() const noexcept { return path_; }

  private:
    FastaReader(std::string path, hts::FaidxPtr reader, FastaIndex index)
        : path_(std::move(path)), reader_(std::move(reader)), index_(std::move(index)) {}

    std::string path_;
    hts::FaidxPtr reader_;
    FastaIndex index_;
};

// The text in double quotes with quotes, backslashes and control characters escaped, as messages show paths.
std::string quoted_path(std::string_view path);

}  // namespace meltova::sequence
