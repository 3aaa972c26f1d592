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
// or for a BGZF output whole BGZF blocks (the text cut every 65,280 bytes, each piece at level 6), which the output's
// writer appends as they are (`PartAppender`). The blocks are the same whichever thread compresses them: the filling
// thread as the text grows, or the writer once the part is whole. Consecutive parts of one stretch of text (a
// segment's) make the blocks that one part would: `carry_into` moves a part's text past its last whole block, and
// the records ending there, into the next part, so that only the stretch's last block is short.
//
//   part.reset(Compression::Filler);
//   row.append_to(part.text());
//   MELTOVA_TRY(part.end_record(row.start, row.start + 1));
//   ...
//   MELTOVA_TRY(part.end_filling());   // on the filling thread
//   MELTOVA_TRY(part.finish());        // on the writer's
//
// Thread safety: a value type; filled on one thread, moved to the writer.
class TextPart {
  public:
    enum class Compression : std::uint8_t {
        None,    // plain text
        Filler,  // blocks made by the thread that fills the part
        Writer,  // blocks made by the writer, from the whole text
    };

    // Empties the part, keeping its room.
    void reset(Compression compression) noexcept;

    // The text being appended to: a record's bytes are appended, then `end_record` is called.
    std::string& text() noexcept { return text_; }
    // Notes that a record covering [begin, end) ends here and, with `Compression::Filler`, compresses the whole
    // blocks the text fills. Fails when htslib cannot compress a block.
    Status end_record(std::uint64_t begin, std::uint64_t end);
    // The filling thread's end of the part: with `Compression::Filler`, compresses the rest of the text.
    Status end_filling() { return compression_ == Compression::Filler ? finish() : success(); }
    // Compresses the text left into the part's last blocks; nothing for a plain part.
    Status finish();
    // Moves the text after the part's last whole block, and the records ending in it, to the start of `next`, an
    // empty part of the same compression. Nothing for a plain part.
    void carry_into(TextPart& next);

    bool compressed() const noexcept { return compression_ != Compression::None; }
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
    // Compresses the text's whole blocks, and with `all` the rest.
    Status compress_text(bool all);
    Status compress(std::string_view piece);

    std::string text_;  // plain: all of it; compressed: what follows the last whole block
    std::string blocks_;
    std::vector<std::uint64_t> block_ends_;  // where each block ends in `blocks_`
    std::vector<Entry> entries_;
    std::uint64_t compressed_text_ = 0;  // the text in `blocks_`
    Compression compression_ = Compression::None;
};

// The compression of the parts that `workers` threads fill for one writer: none for a plain output; else the filling
// threads compress, unless there is only one, which leaves the compression to the writer so that the two threads
// share the work.
TextPart::Compression part_compression(bool compressed_output, std::size_t workers) noexcept;

}  // namespace meltova::bgzf
