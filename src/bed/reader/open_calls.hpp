#pragma once

#include <string>

#include "bed/reader/meltova_bed_reader.hpp"
#include "sequence/alignment_reader.hpp"
#include "utils/result.hpp"

namespace meltova::bed {

// The opening of the calls before a run's work: judges the file (`check_bed_file`), opens it
// (`MeltovaBedReader::open`) and checks the sequences its index names against those of the alignment file. Calls
// that name none of the alignments' sequences fail the run, with a few names of each and a note when a `chr` prefix
// would make them match; calls of which only some sequences are missing are logged once at WARN. Calls with a row
// that starts at or past the end of a sequence of the alignments, by its length in their header, fail the run, with
// the first such row. Calls without rows name no sequence and pass. Errors: any of these under "Failed to read calls
// from BED file {path}".
Result<MeltovaBedReader> open_calls(const std::string& path, const sequence::AlignmentReader& alignments);

}  // namespace meltova::bed
