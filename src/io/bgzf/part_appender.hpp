#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <htslib/bgzf.h>

#include "io/bgzf/line_index.hpp"
#include "io/bgzf/text_part.hpp"
#include "utils/result.hpp"

namespace meltova::bgzf {

// The writer's end of compressed parts: after what htslib wrote to a BGZF file (its header, in blocks of its own),
// appends the parts' blocks as they are, in order, and adds their records to the file's index, if it is given one.
// The file's own writer is used again only to close it (the end-of-file block).
//
// Thread safety: owned by one thread at a time, with the file.
class PartAppender {
  public:
    // Ends `file`'s current block; the parts follow it. `file` must have no compression threads. Fails with the OS
    // error.
    static Result<PartAppender> start(BGZF* file);

    // The virtual offset of the next part's first byte.
    std::uint64_t offset() const noexcept { return address_ << 16; }

    // Indexes the records of the parts appended from now on in `index`, which starts at `offset()`.
    void index_with(LineIndex index) { index_.emplace(std::move(index)); }
    bool indexed() const noexcept { return index_.has_value(); }

    // Appends the finished compressed `part` of contig number `contig` named `name`, and indexes its records. Fails
    // with the OS error, or the index's failure.
    Status append(const TextPart& part, int contig, std::string_view name);
    // Writes the index to `path`, the data ending where the last part ended (see `LineIndex::save`).
    Status save_index(const std::string& path) { return index_->save(path, offset()); }

  private:
    PartAppender(BGZF* file, std::uint64_t address) : file_(file), address_(address) {}

    BGZF* file_;
    std::uint64_t address_;  // the file offset of the next block
    std::optional<LineIndex> index_;
};

}  // namespace meltova::bgzf
