#pragma once

#include <string>
#include <vector>

namespace meltova {

// The format a file is read as, for the indexes htslib looks for beside it.
enum class IndexFamily : unsigned char {
    None,   // no index: plain text, JSON, HTML, the record stream, models
    Tabix,  // VCF or BED, plain or BGZF: CSI, then TBI, then GZI
    Bcf,    // BCF: CSI, then GZI
    Bam,    // BAM or SAM: CSI, then BAI, then GZI
    Cram,   // CRAM: CSI, then CRAI
    Fasta,  // FASTA: `.fai` and `.gzi` added to the name
    Any,    // a file of a format not known: every index of the families above
};

// Every path under which htslib 1.16 finds an index of the file `path` read as `family`, in the order it tries them:
// for each kind of index, `path` + ext, then `stem` + ext. As in htslib, `stem` is the path cut at its last '.' after
// the first byte, also when that dot is in a folder's name (`d.x/y` -> `d.csi`); a path without one has no stem.
// A FASTA file has its `.fai` and `.gzi` under `path` only. The BGZF families end with `path` + ".gzi", the block
// index `bgzip -r` writes and htslib's `bgzf_index_load` reads (`bgzip -b`).
std::vector<std::string> index_paths(const std::string& path, IndexFamily family);

}  // namespace meltova
