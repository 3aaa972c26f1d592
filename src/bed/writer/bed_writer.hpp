#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "bed/bed_format.hpp"
#include "bed/bed_record.hpp"
#include "bed/writer/bed_output.hpp"
#include "bed/writer/bed_sink.hpp"
#include "utils/result.hpp"

namespace meltova::bed {

// A BED output of one row kind: the header line on opening, then one line per `write_record` in call order (not
// sorted or checked; tabix needs rows grouped by contig and sorted by start), then `close`, which finishes the
// output and indexes a BGZF file on disk (see `BedOutput`). Plain output and standard output are never indexed.
//
//   MELTOVA_TRY_ASSIGN(auto writer, BedWriter<PerRead>::open("reads.bed.gz", BedFormat::BedGz));
//   MELTOVA_TRY(writer.write_record(row));
//   MELTOVA_TRY(std::move(writer).close());
//
// Thread safety: one owner thread at a time; may be moved between threads.
template <BedRecord R>
class BedWriter {
  public:
    // Errors: "Failed to create output" (with the OS error), "Failed to write header".
    static Result<BedWriter> open(const std::string& path, BedFormat format) {
        auto output = BedOutput::open(path, format, R::kHeader);
        if (!output.ok()) return std::move(output).error();
        return BedWriter(std::move(output).value());
    }

    // The row kind's failure (or the file-size limit's, see `BedOutput::checked`) wrapped with "Failed to write
    // record"; the line may then be partly written.
    Status write_record(const R& record) {
        return output_.checked(record.write(output_.sink())).with_context([] { return "Failed to write record"; });
    }

    // Rows of contig `contig` formatted beforehand on another thread, the bytes `write_record` writes for each (see
    // `BedOutput::write_part`); an output failure is wrapped as `write_record` wraps it.
    Status write_part(bgzf::TextPart& part, std::string_view contig) {
        return output_.write_part(part, contig).with_context([] { return "Failed to write record"; });
    }
    // Whether parts for this output are compressed.
    bool compressed() const noexcept { return output_.compressed(); }

    // Errors: "Failed to flush BED writer", "Failed to finish BGZF writer", "Failed to create tabix index"; after a
    // failure nothing is left at the path.
    Status close() && { return std::move(output_).close(); }
    // As `close`, leaving the commit to the caller (see `BedOutput::finish`).
    Result<StagedOutput> finish() && { return std::move(output_).finish(); }

    const std::string& path() const noexcept { return output_.path(); }
    BedFormat format() const noexcept { return output_.format(); }

  private:
    explicit BedWriter(BedOutput output) : output_(std::move(output)) {}

    BedOutput output_;
};

}  // namespace meltova::bed
