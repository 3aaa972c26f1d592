#pragma once

#include <string>
#include <string_view>

#include "bed/bed_format.hpp"
#include "bed/writer/bed_sink.hpp"
#include "utils/result.hpp"

namespace meltova::bed {

// An open BED output with its header line written: the untyped core of `BedWriter`.
//
// `close` finishes the output and, for a BGZF file on disk, builds its tabix index next to it (path + ".tbi") with
// htslib's BED preset. A failed flush or BGZF finish is an error; a failed index is only a warning that names the
// `tabix` command to run. An output dropped without `close` is completed, but not indexed.
//
// Thread safety: one owner thread at a time; may be moved between threads.
class BedOutput {
  public:
    // Creates the output at `path` ("-": standard output) and writes `header` and "\n". Errors: "Failed to create
    // output" (with the OS error), "Failed to write header".
    static Result<BedOutput> open(const std::string& path, BedFormat format, std::string_view header);

    BedSink& sink() noexcept { return sink_; }
    const std::string& path() const noexcept { return path_; }
    BedFormat format() const noexcept { return format_; }

    // Errors: "Failed to flush BED writer" (plain), "Failed to finish BGZF writer" (BGZF), each with the OS error.
    Status close() &&;

  private:
    BedOutput(std::string path, BedSink sink, BedFormat format)
        : path_(std::move(path)), sink_(std::move(sink)), format_(format) {}

    std::string path_;
    BedSink sink_;
    BedFormat format_;
};

// Builds the tabix index of the BGZF BED file at `path` (written as path + ".tbi"). Logs "Created tabix index" on
// success, else the warning "Failed to create tabix index. You can create it manually with: tabix {path}"; never
// fails.
void build_tabix_index(const std::string& path);

}  // namespace meltova::bed
