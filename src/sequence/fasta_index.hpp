#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "utils/result.hpp"

namespace meltova::sequence {

// The `.fai` index of a FASTA file as written by `samtools faidx`: per sequence its length and where its bases lie
// in the (uncompressed) file. Read here rather than through htslib, whose lengths are `int` before 1.18.
//
// Thread safety: immutable once read.
class FastaIndex {
  public:
    // Reads `{fasta_path}.fai`. Errors: the OS error, or "line {n} of {path} is not a FASTA index line".
    static Result<FastaIndex> read(const std::string& fasta_path);

    // The length of the named sequence, or nothing when the index does not list it.
    std::optional<std::uint64_t> length(std::string_view name) const;
    // The offset just past the last base any sequence needs in the uncompressed file.
    std::uint64_t data_end() const noexcept { return data_end_; }

  private:
    std::unordered_map<std::string, std::uint64_t> lengths_;
    std::uint64_t data_end_ = 0;
};

}  // namespace meltova::sequence
