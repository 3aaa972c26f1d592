#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "bed/bed_format.hpp"
#include "bed/writer/bed_sink.hpp"
#include "io/bgzf/part_appender.hpp"
#include "io/bgzf/text_part.hpp"
#include "utils/result.hpp"
#include "utils/staged_output.hpp"

namespace meltova::bed {

// An open BED output with its header line written: the untyped core of `BedWriter`.
//
// The file is written through `StagedOutput`. `close` finishes it and, for a BGZF regular file, writes its tabix
// index next to it as htslib's BED preset builds it, then renames both into place (a device or pipe is written in
// place and gets no index). An output takes its rows through the sink, indexed by reading the file on `close`, or
// as parts (`write_part`), indexed as they are written, not both. A failed flush, BGZF finish, index or rename is an
// error. An output dropped without `close`, or whose `close` failed, leaves nothing at `path`.
//
// Thread safety: one owner thread at a time; may be moved between threads.
class BedOutput {
  public:
    // Creates the output at `path` ("-": standard output) and writes `header` and "\n". Errors: "Failed to create
    // output" (with the OS error), "Failed to write header".
    static Result<BedOutput> open(const std::string& path, BedFormat format, std::string_view header);
    // Checks, before the work, that the output at `path` and the index written beside it fit the file system's
    // limits (see `meltova::check_output_limits`). Errors as `open`.
    static Status check_limits(const std::string& path, BedFormat format);

    BedSink& sink() noexcept { return sink_; }
    const std::string& path() const noexcept { return path_; }
    BedFormat format() const noexcept { return format_; }
    // Whether parts for this output are compressed (`bgzf::TextPart::reset`).
    bool compressed() const noexcept { return sink_.compressed(); }

    // Writes `part`, rows of contig `contig` made for this output, compressing what its filler left. Fails with
    // the OS error or htslib's failure to compress, or "Failed to create tabix index" over the index's failure; at
    // the file-size limit, with the limit's error naming the output (`checked`).
    Status write_part(bgzf::TextPart& part, std::string_view contig);
    // `written`, the outcome of a write to the sink; a failure at the file-size limit becomes the limit's error
    // naming the output (`report_size_limit`).
    Status checked(Status written) const;

    // Finishes the file and, for a BGZF file on disk, builds its index, leaving both under their temporary names
    // for the caller to commit once every output of the run closed. Errors: "Failed to flush BED writer" (plain),
    // "Failed to finish BGZF writer" (BGZF), each with the OS error or the file-size limit's error; "Failed to create
    // tabix index".
    Result<StagedOutput> finish() &&;
    // `finish`, then the commit. Errors: those of `finish`; "Failed to write BED output `{path}`" when the rename
    // fails.
    Status close() &&;

  private:
    BedOutput(std::string path, StagedOutput staged, BedSink sink, BedFormat format)
        : path_(std::move(path)), staged_(std::move(staged)), sink_(std::move(sink)), format_(format) {}

    // Starts appending compressed parts, with their index for a file on disk.
    Status start_parts();
    Status append_part(bgzf::TextPart& part, std::string_view contig);

    std::string path_;
    StagedOutput staged_;  // declared before the sink, so that a dropped sink is closed before the files are removed
    BedSink sink_;
    BedFormat format_;
    std::optional<bgzf::PartAppender> parts_;  // with the index of a file on disk
    std::string contig_;                       // the contig of the last part
    int contig_number_ = -1;                   // its number, counted from 0 in file order
};

// Builds the tabix index of the BGZF BED file at `path` (written as path + ".tbi"); messages name `shown_path`. Logs
// "Created tabix index" on success; fails with "Failed to create tabix index" over the cause.
Status build_tabix_index(const std::string& path, const std::string& shown_path);

}  // namespace meltova::bed
