#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bed/reader/simple_meltova_bed_record.hpp"
#include "utils/hts_handles.hpp"
#include "utils/result.hpp"

namespace meltova::bed {

// Region access to a BGZF calls BED through its tabix index (path + ".tbi"), which is loaded whole on opening.
//
// A query reads only the compressed chunks the index lists for the region and returns the rows overlapping it in
// file order. A row that cannot be read or parsed is logged as the warning "Failed to read record" and skipped.
//
// Thread safety: a query moves the file position; one reader per thread (`reopen` gives another).
class MeltovaBedReader {
  public:
    // Errors: "Failed to open tabix file" with the cause and a hint (how to index or compress the file). Logs a
    // warning when the index is older than the file.
    static Result<MeltovaBedReader> open(const std::string& path);

    // Opens the same file again for another thread, sharing this reader's index, which queries only read. Errors:
    // "Failed to open tabix file" with the cause. Safe to call from several threads at once.
    Result<MeltovaBedReader> reopen() const;

    // The rows of `contig` overlapping the 1-based closed interval [first, last]. A contig that the index does not
    // know, or an empty interval, gives no rows. Errors: "Failed to query tabix file" when the query cannot start or
    // the compressed data cannot be read further.
    Result<std::vector<SimpleMeltovaBedRecord>> query(std::string_view contig, std::uint64_t first, std::uint64_t last);
    // The same rows into `records`, emptied first, so that a caller that queries often reuses its memory.
    Status query_into(std::string_view contig, std::uint64_t first, std::uint64_t last,
                      std::vector<SimpleMeltovaBedRecord>& records);

    // The 0-based start of the first row of `contig` that starts at the 0-based `begin` or later; nothing when there
    // is none or the index does not know the contig. The rows are read in order from the last ones the index places
    // at or before `begin`, so the cost grows with the distance from those to `begin`; the reader then keeps up to
    // 1 MB of decompressed blocks, so that calls for contigs in file order decompress each block once. Lines whose
    // coordinates cannot be read are passed over. Errors: those of `query`.
    Result<std::optional<std::uint64_t>> first_start_from(std::string_view contig, std::uint64_t begin);

    // The sequences the index knows, in the order of the file: those with rows.
    std::vector<std::string> sequence_names() const;

    const std::string& path() const noexcept { return path_; }

  private:
    // The start of the first row of `contig` that starts at `begin` or later, read in file order from the virtual
    // offset `offset`, that of a row of `contig`; nothing when a row of another contig or the end of the file comes
    // first.
    Result<std::optional<std::uint64_t>> read_first_from(std::uint64_t offset, std::string_view contig,
                                                         std::uint64_t begin);

    MeltovaBedReader(std::string path, std::shared_ptr<tbx_t> index, hts::BgzfPtr file)
        : path_(std::move(path)), index_(std::move(index)), file_(std::move(file)) {}

    std::string path_;
    std::shared_ptr<tbx_t> index_;  // shared by the readers reopened from one another
    hts::BgzfPtr file_;
};

}  // namespace meltova::bed
