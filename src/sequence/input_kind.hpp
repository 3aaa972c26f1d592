#pragma once

#include <optional>
#include <string>

#include "utils/report.hpp"

namespace meltova::sequence {

// Why an input that a reader could not open is not what the reader reads, when htslib's format detection finds
// another format in it: "it is a VCF file, not a FASTA file". Nothing when the file cannot be probed or is of the
// reader's format, whose own error then stands.
std::optional<Report> not_fasta(const std::string& path);

// As `not_fasta`, for a BAM or CRAM file. A SAM file that is not BGZF-compressed cannot be indexed: "it is a SAM text
// file, which cannot be indexed: sort it to BAM with `samtools sort -o {path}.bam {path}`".
std::optional<Report> not_alignments(const std::string& path);

}  // namespace meltova::sequence
