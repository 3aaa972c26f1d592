#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "bed/per_read/per_read.hpp"
#include "bed/writer/bed_sink.hpp"
#include "utils/result.hpp"

namespace meltova::call_reads {

// The rows of one segment as per-read BED lines, formatted by the worker that read them; the channel item of
// `per-read` and the row kind its writer writes whole. The lines are kept in blocks of 64 KiB (a longer line gets a
// block of its own length), which are filled once and never copied as the segment grows.
//
//   chr1\t100\t250\tr1\t60\t+\t300\t150\t99\t3\t1\t12\t40,77\t\t\t\n   one `append` per read
//
// Thread safety: a value type; built on a worker, moved to the writer.
class PerReadLines {
  public:
    static constexpr std::string_view kHeader = bed::PerRead::kHeader;
    static constexpr std::size_t kBlockSize = 64 * 1024;

    // Adds the row's line, the same bytes as `bed::PerRead::write`.
    void append(const bed::PerRead& row);

    // Writes the lines in order; an output failure is returned unchanged.
    Status write(bed::BedSink& sink) const;

    // The lines appended.
    std::uint64_t rows() const noexcept { return rows_; }
    // The bytes the blocks hold.
    std::size_t held_bytes() const noexcept { return held_bytes_; }

  private:
    struct Block {
        std::unique_ptr<char[]> bytes;
        std::size_t size = 0;
        std::size_t capacity = 0;
    };

    // The next `length` bytes of room, in the last block or a new one.
    char* room(std::size_t length);

    std::vector<Block> blocks_;
    std::uint64_t rows_ = 0;
    std::size_t held_bytes_ = 0;
};

}  // namespace meltova::call_reads
