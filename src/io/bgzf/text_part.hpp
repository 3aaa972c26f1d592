#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "utils/result.hpp"

namespace meltova::bgzf {

// The text a BGZF block holds, at most (htslib's `BGZF_BLOCK_SIZE`).
inline constexpr std::size_t kBlockText = 0xff00;

// One record of a part: the 0-based, end-exclusive interval it covers on the part's contig, and where its bytes end
// in the part's text.
struct Entry {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
    std::uint64_t text_end = 0;
};

// The bytes of consecutive records of one contig for one output, made on the thread that formats them: plain text,
// or for a BGZF output whole BGZF blocks, compressed as the text grows (cut every 65,280 bytes, each piece at level
// 6), which the output's writer appends as they are (`PartAppender`). Only a part's last block is short.
//
//   part.reset(true);
//   row.append_to(part.text());
//   MELTOVA_TRY(part.end_record(row.start, row.start + 1));
//   ...
//   MELTOVA_TRY(part.finish());
//
// Thread safety: a value type; filled on one thread, moved to the writer.
class TextPart {
  public:
    // Empties the part, keeping its room; `compress`: the part is made into blocks.
    void reset(bool compress) noexcept;

    // The text being appended to: a record's bytes are appended, then `end_record` is called.
    std::string& text() noexcept { return text_; }
    // Notes that a record covering [begin, end) ends here and, for a compressed part, compresses the whole blocks
    // the text fills. Fails when htslib cannot compress a block.
    Status end_record(std::uint64_t begin, std::uint64_t end);
    // Compresses the rest of the text into the part's last block (nothing for a plain part).
    Status finish();

    bool compressed() const noexcept { return compress_; }
    std::span<const Entry> entries() const noexcept { return entries_; }
    // A plain part's text.
    std::string_view plain_text() const noexcept { return text_; }
    // A finished compressed part's blocks, back to back.
    std::string_view blocks() const noexcept { return blocks_; }
    // The BGZF virtual offset (block address << 16 | offset in the block's text) of offset `at` of a compressed
    // part's text, its blocks starting at file offset `start`. The end of a block is the next block's start, as
    // htslib reads it.
    std::uint64_t virtual_offset(std::uint64_t start, std::uint64_t at) const noexcept;
    // The memory the part holds.
    std::size_t held_bytes() const noexcept;

  private:
    Status compress(std::string_view piece);

    std::string text_;  // plain: all of it; compressed: what follows the last whole block
    std::string blocks_;
    std::vector<std::uint64_t> block_ends_;  // where each block ends in `blocks_`
    std::vector<Entry> entries_;
    std::uint64_t compressed_text_ = 0;  // the text in `blocks_`
    bool compress_ = false;
};

}  // namespace meltova::bgzf
