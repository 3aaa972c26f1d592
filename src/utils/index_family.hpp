#pragma once

#include <string>
#include <vector>

namespace meltova {

// The indexes that htslib, bcftools, samtools and tabix look for beside a file of one kind.
enum class IndexFamily : unsigned char {
    None,   // no index: plain text, JSON, HTML, the record stream, models
    Tabix,  // BGZF VCF or BED, and BCF: `x.tbi` and `x.csi` beside `x`
    Bam,    // BAM: `x.bam.bai`, `x.bam.csi` and `x.bai` beside `x.bam`
};

// The paths of the indexes of `family` beside the file `path`, in the order above.
std::vector<std::string> index_paths(const std::string& path, IndexFamily family);

}  // namespace meltova
