#include "sequence/input_kind.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>
#include <sys/stat.h>

#include "sequence/fasta_reader.hpp"
#include "utils/file_probe.hpp"
#include "utils/index_family.hpp"

namespace meltova::sequence {

namespace {

// The name of the BAM file that a SAM file sorts to: its name without ".gz" and ".sam", with ".bam".
std::string sorted_name(std::string path) {
    for (const std::string_view extension : {".gz", ".sam"}) {
        if (path.size() > extension.size() && path.ends_with(extension)) path.resize(path.size() - extension.size());
    }
    return path + ".bam";
}

bool exists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

std::optional<Report> not_fasta(const std::string& path, bool loader_refused) {
    const std::optional<FileProbe> probe = probe_file(path);
    if (!probe) return std::nullopt;
    const htsExactFormat format = probe->lz4 ? unknown_format : probe->format.format;
    if (format == fasta_format && probe->format.compression == gzip) {
        return Report(
            fmt::format("it is {}, which cannot be indexed: recompress it with `bgzip`: `zcat {} | bgzip > {}`",
                        describe(*probe), quoted_path(path), quoted_path(bgzf_name(path))));
    }
    // A file of no format htslib knows is left to its loader, which reads a FASTA file whose bases are not all
    // written yet (a sparse file) as well.
    const bool unknown = !probe->lz4 && (format == text_format || format == unknown_format);
    if (format == fasta_format || (unknown && !loader_refused)) return std::nullopt;
    if (format == fastq_format) {
        return Report(fmt::format("it is {} of reads, not a FASTA file of the reference", describe(*probe)));
    }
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

std::optional<Report> missing_alignment_index(const std::string& path, bool cram) {
    std::vector<std::string> names = index_paths(path, cram ? IndexFamily::Cram : IndexFamily::Bam);
    // The block index of a BGZF file is no index of its records.
    std::erase_if(names, [](const std::string& name) { return name.ends_with(".gzi"); });
    if (names.empty() || std::any_of(names.begin(), names.end(), exists)) return std::nullopt;
    std::string looked_for = quoted_path(names.front());
    for (std::size_t i = 1; i < names.size(); ++i) {
        looked_for += (i + 1 == names.size() ? " and " : ", ") + quoted_path(names[i]);
    }
    return Report("it has no index: htslib looked for " + looked_for);
}

}  // namespace meltova::sequence
