#pragma once

#include <string>

#include "bed/bed_format.hpp"
#include "bed/meltova1/meltova1_bed_format.hpp"
#include "bed/writer/bed_writer.hpp"
#include "utils/result.hpp"

namespace meltova::convert {

using CallsBedWriter = bed::BedWriter<bed::Meltova1BedFormat>;

// The calls BED output of a conversion. Error: "Failed to create BED writer for output file `{path}`" over the cause.
Result<CallsBedWriter> create_bed_output(const std::string& path, bed::BedFormat format);

// Writes the row when there is one.
Status write_row(CallsBedWriter& writer, const std::optional<bed::Meltova1BedFormat>& row);

}  // namespace meltova::convert
