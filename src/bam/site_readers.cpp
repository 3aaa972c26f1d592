/*
 * Both the calls queries and the reference fetches lock the same mutex, so the workers use the
 * shared calls and FASTA readers one thread at a time.
 */
#include "bam/site_readers.hpp"

namespace meltova::bam {

Status SiteReaders::query_calls(std::string_view contig, std::uint64_t first, std::uint64_t last,
                                std::vector<bed::SimpleMeltovaBedRecord>& records) {
    const std::lock_guard lock(mutex_);
    return calls_.query_into(contig, first, last, records);
}

Status SiteReaders::append_bases(std::string_view contig, std::uint64_t start, std::uint64_t end,
                                 std::vector<std::uint8_t>& bases) {
    const std::lock_guard lock(mutex_);
    return fasta_.append_seq(contig, start, end, bases);
}

}  // namespace meltova::bam
