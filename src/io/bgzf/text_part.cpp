/*
 * Buffers formatted record text per part and, for BGZF outputs, cuts it into 65,280-byte pieces
 * that htslib compresses into back-to-back blocks, recording where each block ends. `end_record`
 * logs each record's end as an offset into the part's whole text, counting both compressed and
 * pending bytes. `compress_text` and `compress` turn pending text into blocks. `carry_into` hands
 * a short tail to the next part, so only a stretch's last block is short. `virtual_offset` maps a
 * text offset onto those blocks.
 */
#include "io/bgzf/text_part.hpp"

#include <algorithm>

#include <htslib/bgzf.h>

namespace meltova::bgzf {

namespace {

// htslib's default level, that of the outputs' own BGZF writers.
constexpr int kLevel = 6;

// Pieces cut at `kBlockText` must be exactly as large as htslib's own blocks, or the blocks would
// differ from those htslib's writer makes.
static_assert(kBlockText == BGZF_BLOCK_SIZE);

}  // namespace

void TextPart::reset(Compression compression) noexcept {
    text_.clear();
    blocks_.clear();
    block_ends_.clear();
    entries_.clear();
    compressed_text_ = 0;
    compression_ = compression;
}

Status TextPart::end_record(std::uint64_t begin, std::uint64_t end) {
    // `text_end` counts from the part's start: with 65,280 bytes already in blocks and 100
    // pending, it is 65,380.
    entries_.push_back({begin, end, compressed_text_ + text_.size()});
    // Only the filler compresses early, and only once a whole block's text is pending; otherwise
    // text accumulates until `finish`.
    if (compression_ != Compression::Filler || text_.size() < kBlockText) return success();
    return compress_text(false);
}

Status TextPart::finish() {
    if (compression_ == Compression::None || text_.empty()) return success();
    return compress_text(true);
}

Status TextPart::compress_text(bool all) {
    std::string_view rest = text_;
    // Whole pieces always; the final short piece only when `all` is set, so a short tail waits for
    // more text.
    while (rest.size() >= kBlockText || (all && !rest.empty())) {
        const std::string_view piece = rest.substr(0, kBlockText);
        MELTOVA_TRY(compress(piece));
        rest.remove_prefix(piece.size());
    }
    // Drops just the compressed prefix, leaving the tail in `text_`.
    text_.erase(0, text_.size() - rest.size());
    return success();
}

Status TextPart::compress(std::string_view piece) {
    const std::size_t start = blocks_.size();
    // Reserves the largest possible block, then shrinks to the length htslib reports.
    blocks_.resize(start + BGZF_MAX_BLOCK_SIZE);
    std::size_t length = BGZF_MAX_BLOCK_SIZE;
    if (bgzf_compress(blocks_.data() + start, &length, piece.data(), piece.size(), kLevel) != 0) {
        // Restores the previous size so that blocks already made stay intact after a failure.
        blocks_.resize(start);
        return Report("htslib could not compress a BGZF block");
    }
    blocks_.resize(start + length);
    block_ends_.push_back(blocks_.size());
    compressed_text_ += piece.size();
    return success();
}

void TextPart::carry_into(TextPart& next) {
    if (compression_ == Compression::None) return;
    // With the filler compressing, `text_` is only what follows the blocks; else it is all of the part's text.
    const std::uint64_t whole =
        compression_ == Compression::Filler ? compressed_text_ : text_.size() / kBlockText * kBlockText;
    // The filler keeps no text here; the writer keeps its whole blocks' text. For example, 150,000
    // bytes give whole = 2 × 65,280 = 130,560, and 19,440 bytes move.
    const std::size_t kept = compression_ == Compression::Filler ? 0 : static_cast<std::size_t>(whole);
    next.text_.assign(text_, kept);
    text_.resize(kept);
    // Entries are in text order, so every entry after the first one ending past `whole` moves too,
    // with its end rebased onto `next`'s text.
    const auto moved = std::ranges::find_if(entries_, [&](const Entry& entry) { return entry.text_end > whole; });
    for (auto entry = moved; entry != entries_.end(); ++entry) {
        next.entries_.push_back({entry->begin, entry->end, entry->text_end - whole});
    }
    entries_.erase(moved, entries_.end());
}

std::uint64_t TextPart::virtual_offset(std::uint64_t start, std::uint64_t at) const noexcept {
    // The text's very end maps to offset 0 of whatever follows this part's blocks.
    if (at == compressed_text_) return (start + blocks_.size()) << 16;
    const std::uint64_t block = at / kBlockText;
    const std::uint64_t address = start + (block == 0 ? 0 : block_ends_[block - 1]);
    // For example, at = 70,000 gives block 1, the address `start + block_ends_[0]` and an in-block
    // offset of 4,720.
    return address << 16 | (at % kBlockText);
}

std::size_t TextPart::held_bytes() const noexcept {
    return text_.capacity() + blocks_.capacity() + block_ends_.capacity() * sizeof(std::uint64_t) +
           entries_.capacity() * sizeof(Entry);
}

TextPart::Compression part_compression(bool compressed_output, std::size_t workers) noexcept {
    if (!compressed_output) return TextPart::Compression::None;
    // More than one worker makes the fillers compress; a single one leaves compression to the
    // writer.
    return workers > 1 ? TextPart::Compression::Filler : TextPart::Compression::Writer;
}

}  // namespace meltova::bgzf
