/*
 * Opens the calls BED writer with an error context that names the output path, and writes optional
 * rows, where an absent row counts as success.
 */
#include "convert/bed_output.hpp"

#include <fmt/format.h>

namespace meltova::convert {

Result<CallsBedWriter> create_bed_output(const std::string& path, bed::BedFormat format) {
    return CallsBedWriter::open(path, format)
        .context(fmt::format("Failed to create BED writer for output file `{}`", path));
}

Status write_row(CallsBedWriter& writer, const std::optional<bed::Meltova1BedFormat>& row) {
    if (!row) return success();
    return writer.write_record(*row);
}

}  // namespace meltova::convert
