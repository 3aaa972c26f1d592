#pragma once

#include <cstdint>
#include <mutex>
#include <string_view>
#include <vector>

#include "bed/reader/meltova_bed_reader.hpp"
#include "sequence/fasta_reader.hpp"
#include "utils/result.hpp"

namespace meltova::bam {

// The calls BED and the reference that the workers of a BAM rewrite share, one query at a time: a worker queries
// them once per stretch of a few kilobases, far less often than it reads alignments, so one pair of readers serves
// every worker instead of a pair with its buffers per worker.
//
// Ownership: refers to readers that outlive it. Thread safety: any thread.
class SiteReaders {
  public:
    SiteReaders(bed::MeltovaBedReader& calls, const sequence::FastaReader& fasta) noexcept
        : calls_(calls), fasta_(fasta) {}

    // As `MeltovaBedReader::query_into`.
    Status query_calls(std::string_view contig, std::uint64_t first, std::uint64_t last,
                       std::vector<bed::SimpleMeltovaBedRecord>& records);
    // As `FastaReader::append_seq`.
    Status append_bases(std::string_view contig, std::uint64_t start, std::uint64_t end,
                        std::vector<std::uint8_t>& bases);

  private:
    std::mutex mutex_;
    bed::MeltovaBedReader& calls_;
    const sequence::FastaReader& fasta_;
};

}  // namespace meltova::bam
