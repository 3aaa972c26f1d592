#pragma once

#include <string>

#include "utils/result.hpp"

namespace meltova::bed {

// The BED files the program reads or hands on: the calls BED of `call --bed`, and the per-read BED of `per-read`.
enum class BedKind : unsigned char { Calls, PerRead };

// Judges from its first lines whether a file is a BED of `kind`, so that a run handed another file fails before any
// work instead of skipping every row. The file is one when its first row is a row of its kind, under the header of its
// kind or without a header: for the calls BED, at least 15 columns whose first 15 the calls reader parses (a "."
// beta, as `--bed-include-empty` writes it, counts); for the per-read BED, a row as the per-read writer writes it. A
// calls header may name more columns after its 15, as a row may hold more. Under the header, the first row is the
// first line that is not a meta line ("#"); a header without rows passes. An empty BGZF file, which the reader takes as
// one without rows, passes; a file of no bytes does not, nor text compressed with plain gzip, which tabix cannot
// index. Plain and BGZF text are read; other formats are told by htslib's detection.
//
// Errors: "`{path}` is not a {calls|per-read} BED: {why}" with a suggestion on how to write one, where {why} is "it
// is {what the file is}" (a BAM file, a VCF file, ...), "it is empty (0 bytes)", "its header line is that of a {other
// kind} BED", "its header line is not that of a {kind} BED", "{line} has {n} columns, where a calls BED row has 15" or
// "{line} is not a {kind} BED row: {why}", {line} being "its first line" or "its first row under the header line".
// For gzip text, {why} is "it is a gzip-compressed BED file, which cannot be indexed: recompress it with `bgzip`" (or
// "a gzip-compressed empty file"), with the commands that make and index its BGZF copy as the suggestion. Standard
// input ("-") and a file that cannot be opened or read pass: the reader tells why.
//
// Thread safety: reads only the file; safe to call from several threads.
Status check_bed_file(const std::string& path, BedKind kind);

}  // namespace meltova::bed
