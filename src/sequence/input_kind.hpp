#pragma once

#include <optional>
#include <string>

#include "utils/result.hpp"

namespace meltova::sequence {

// Why `path` cannot be the reference, as htslib's format detection tells before htslib loads it (and builds an
// index beside it): a file of another format ("it is a VCF file, not a FASTA file"), reads ("it is a FASTQ file of
// reads, not a FASTA file of the reference"), an empty file, or a FASTA file compressed with plain gzip, which htslib
// cannot index ("… which cannot be indexed: recompress it with `bgzip`: `zcat {path} | bgzip > {copy}`"). Nothing
// when the file cannot be probed or is a FASTA file, nor for a file of no format htslib knows, which its loader judges,
// unless `loader_refused` says the loader refused it.
std::optional<Report> not_fasta(const std::string& path, bool loader_refused = false);

// As `not_fasta`, for a BAM or CRAM file, before htslib opens it. A SAM file that is not BGZF-compressed cannot be
// indexed: "it is a SAM text file, which cannot be indexed: sort it to BAM with `samtools sort -o {path}.bam {path}`".
std::optional<Report> not_alignments(const std::string& path);

// Why the index of the alignment file `path` could not be loaded, when htslib found none under any of the names it
// looks for: "it has no index: htslib looked for {names}". Nothing when one of them exists, whose loading failed for
// another reason.
std::optional<Report> missing_alignment_index(const std::string& path, bool cram);

}  // namespace meltova::sequence
