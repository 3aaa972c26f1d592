#pragma once

#include <string>

#include "bed/reader/meltova_bed_reader.hpp"
#include "utils/result.hpp"

namespace meltova::bed {

// Judges from its first line whether a file is a calls BED, so that a run handed another file fails before any work
// instead of skipping every row. The file is a calls BED when its first line is the calls BED header, or, without a
// header, when it is a calls BED row (15 columns; a "." beta, as `--bed-include-empty` writes it, counts as one).
// Plain, gzip and BGZF text are read; binary formats are told by their magic, without reading a line.
//
// Errors: "`{path}` is not a calls BED: {why}" with a suggestion on how to write one, where {why} is "it is a BAM
// file" (BCF, CRAM), "its first line is a VCF header", "it is not a text file", "it is empty", "its header line is
// that of a per-read BED", "its header line is not that of a calls BED", "its first line has {n} columns, where a
// calls BED row has 15" or "its first line is not a calls BED row: {parser's message}". Standard input ("-") and a
// file that cannot be opened or read pass: the reader's open tells why.
//
// Thread safety: reads only the file; safe to call from several threads.
Status check_calls_bed(const std::string& path);

// The opening of the calls before a run's work: judges the file (`check_calls_bed`), then opens it
// (`MeltovaBedReader::open`). Errors: either's, under "Failed to read calls from BED file {path}".
Result<MeltovaBedReader> open_calls(const std::string& path);

}  // namespace meltova::bed
