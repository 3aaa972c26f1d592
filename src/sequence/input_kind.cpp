#include "sequence/input_kind.hpp"

#include <fmt/format.h>

#include "sequence/fasta_reader.hpp"
#include "utils/file_probe.hpp"

namespace meltova::sequence {

namespace {

// The name of the BAM file that a SAM file sorts to: its name without ".gz" and ".sam", with ".bam".
std::string sorted_name(std::string path) {
    for (const std::string_view extension : {".gz", ".sam"}) {
        if (path.size() > extension.size() && path.ends_with(extension)) path.resize(path.size() - extension.size());
    }
    return path + ".bam";
}

}  // namespace

std::optional<Report> not_fasta(const std::string& path) {
    const std::optional<FileProbe> probe = probe_file(path);
    if (!probe || (!probe->lz4 && probe->format.format == fasta_format)) return std::nullopt;
    return Report(fmt::format("it is {}, not a FASTA file", describe(*probe)));
}

std::optional<Report> not_alignments(const std::string& path) {
    const std::optional<FileProbe> probe = probe_file(path);
    if (!probe) return std::nullopt;
    const htsExactFormat format = probe->lz4 ? unknown_format : probe->format.format;
    if (format == bam || format == cram || (format == sam && probe->format.compression == bgzf)) return std::nullopt;
    if (format == sam) {
        return Report(fmt::format("it is {}, which cannot be indexed: sort it to BAM with `samtools sort -o {} {}`",
                                  describe(*probe), quoted_path(sorted_name(path)), quoted_path(path)));
    }
    return Report(fmt::format("it is {}, not a BAM or CRAM file", describe(*probe)));
}

}  // namespace meltova::sequence
