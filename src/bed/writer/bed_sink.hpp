#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <htslib/bgzf.h>

#include "bed/bed_format.hpp"
#include "utils/result.hpp"

namespace meltova::bed {

// The byte sink of a BED output: a file or standard output behind htslib's BGZF writer, either compressing
// (blocks of 65,280 bytes of text at level 6, then the end-of-file block) or passing the bytes through to the
// buffered output uncompressed.
//
// `finish` completes the output and reports a failed flush; a sink dropped without `finish` completes it as well,
// ignoring failures. Standard output is written through a duplicate of its descriptor, so finishing never closes
// the process's own standard output.
//
// Thread safety: one owner thread at a time; may be moved between threads.
class BedSink {
  public:
    // Creates or truncates the file at `path` ("-": standard output). Fails with the OS error.
    static Result<BedSink> open(const std::string& path, BedFormat format);

    Status write(std::string_view bytes) {
        if (bgzf_write(bgzf_.get(), bytes.data(), bytes.size()) < 0) return write_failure();
        return success();
    }
    Status write(char c) { return write(std::string_view(&c, 1)); }
    Status write_decimal(std::uint64_t value) {
        const fmt::format_int text(value);
        return write(std::string_view(text.data(), text.size()));
    }

    bool compressed() const noexcept { return compressed_; }
    // The BGZF stream, for blocks compressed elsewhere (see `bgzf::PartAppender`).
    BGZF* stream() noexcept { return bgzf_.get(); }

    // Writes what is buffered (for BGZF the last block and the end-of-file block) and closes the output.
    // Fails with the OS error, or "BGZF error" when htslib gives none.
    Status finish() &&;

  private:
    // Completes the output (ignoring failures) when the sink is dropped without `finish`.
    struct Closer {
        void operator()(BGZF* handle) const noexcept;
    };
    using Handle = std::unique_ptr<BGZF, Closer>;

    BedSink(Handle bgzf, bool compressed) : bgzf_(std::move(bgzf)), compressed_(compressed) {}
    static Report write_failure();

    Handle bgzf_;
    bool compressed_;
};

}  // namespace meltova::bed
