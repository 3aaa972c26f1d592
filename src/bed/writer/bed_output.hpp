#pragma once

#include <string>
#include <string_view>

#include "bed/bed_format.hpp"
#include "bed/writer/bed_sink.hpp"
#include "utils/result.hpp"
#include "utils/staged_output.hpp"

namespace meltova::bed {

// An open BED output with its header line written: the untyped core of `BedWriter`.
//
// The file is written through `StagedOutput`. `close` finishes it and, for a BGZF regular file, builds its tabix
// index next to it with htslib's BED preset, then renames both into place (a device or pipe is written in place
// and gets no index). A failed flush, BGZF finish, index or rename is an error. An output dropped without `close`,
// or whose `close` failed, leaves nothing at `path`.
//
// Thread safety: one owner thread at a time; may be moved between threads.
class BedOutput {
  public:
    // Creates the output at `path` ("-": standard output), compressing on `pool` if given (see `BedSink::open`)
    // and reading the file for its index with as many threads, and writes `header` and "\n". Errors: "Failed to create
    // output" (with the OS error), "Failed to write header".
    static Result<BedOutput> open(const std::string& path, BedFormat format, std::string_view header,
                                  hts_tpool* pool = nullptr);

    BedSink& sink() noexcept { return sink_; }
    const std::string& path() const noexcept { return path_; }
    BedFormat format() const noexcept { return format_; }

    // Finishes the file and, for a BGZF file on disk, builds its index, leaving both under their temporary names
    // for the caller to commit once every output of the run closed. Errors: "Failed to flush BED writer" (plain),
    // "Failed to finish BGZF writer" (BGZF), each with the OS error; "Failed to create tabix index".
    Result<StagedOutput> finish() &&;
    // `finish`, then the commit. Errors: those of `finish`; "Failed to write BED output `{path}`" when the rename
    // fails.
    Status close() &&;

  private:
    BedOutput(std::string path, StagedOutput staged, BedSink sink, BedFormat format, int index_threads)
        : path_(std::move(path)),
          staged_(std::move(staged)),
          sink_(std::move(sink)),
          format_(format),
          index_threads_(index_threads) {}

    std::string path_;
    StagedOutput staged_;  // declared before the sink, so that a dropped sink is closed before the files are removed
    BedSink sink_;
    BedFormat format_;
    int index_threads_;  // htslib threads reading the file for its index; 0: none
};

// Builds the tabix index of the BGZF BED file at `path` (written as path + ".tbi"), reading it with `threads`
// htslib threads (0: none); messages name `shown_path`. Logs "Created tabix index" on success; fails with "Failed to
// create tabix index" over the cause.
Status build_tabix_index(const std::string& path, const std::string& shown_path, int threads = 0);

}  // namespace meltova::bed
