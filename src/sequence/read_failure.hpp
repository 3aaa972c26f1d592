#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <htslib/sam.h>

#include "utils/result.hpp"

// Why reading an alignment file failed, for the causes that htslib only logs: an index made before the file was
// last written, and a CRAM file decoded with a reference whose bases differ from those it was written with. Both
// look at files only, and are meant for the failure path.
//
// Thread safety: no state; the header is only read.
namespace meltova::sequence {

// The index htslib loads for `path` ("{path}##idx##{index}", or the first of {path}.csi, the path with its extension
// replaced by .csi, then the same with .bai; .crai for CRAM), when it is older than the file by htslib's measure (whole
// seconds): "the index {index} is older than the alignment file {path} ...", with the `samtools index` suggestion.
// `status` is htslib's read status.
std::optional<Report> stale_index(std::string_view path, bool cram, int status);

// When the MD5 checksum of `contig` in the FASTA file differs from the one the CRAM header gives it (@SQ M5): "sequence
// {contig} of the FASTA file {fasta} is not the one the CRAM file {path} was written with ...", with both checksums
// and the reference the header names (@SQ UR). Nothing when the header gives no checksum or the sequence cannot be
// read. Reads the whole sequence.
std::optional<Report> reference_mismatch(sam_hdr_t* header, std::string_view contig, std::string_view path,
                                         const std::string& fasta_path, int status);

}  // namespace meltova::sequence
