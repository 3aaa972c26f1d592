#pragma once

#include <optional>
#include <string>

#include <htslib/hts.h>

namespace meltova {

// What a file is, as htslib's format detection tells it from the first bytes, beside the LZ4 frames of the record
// stream and the model files, which htslib does not know.
struct FileProbe {
    htsFormat format{};
    bool lz4 = false;
    // The first line of plain text (`plain_text`), plain, gzip or BGZF, without its line end, when asked for; none
    // for any other file, an empty one, or one whose first line could not be read.
    std::optional<std::string> first_line;
    // The first line of that text that is no meta line ("#"): the first line itself, or the first after the meta lines
    // that open the file; none when there is no such line or it could not be read.
    std::optional<std::string> first_row;

    // Text that htslib places in no format of its own but BED: a BED file, or text it does not know.
    bool plain_text() const noexcept;
};

// Probes the file `path`, and reads its first line and its first row when `first_line` is set and the file is plain
// text. Nothing for
// standard input ("-") or a path that cannot be opened or read: the reader's own open tells why.
//
// Thread safety: reads only the file; safe to call from several threads.
std::optional<FileProbe> probe_file(const std::string& path, bool first_line = false);

// What the probed file is, as a noun phrase: "a VCF file", "a BAM file", "a SAM text file", "a FASTA file", "an LZ4
// file, such as a record stream or a model", "an empty file", "a binary file of no format htslib reads", ...; text
// compressed with plain gzip, not BGZF, is "a gzip-compressed FASTA file", "a gzip-compressed BED file", ...
std::string describe(const FileProbe& probe);

// The name beside `path` for its BGZF copy, when it is compressed with plain gzip: `path` without ".gz", with ".bgz"
// ("ref.fa.gz" -> "ref.fa.bgz").
std::string bgzf_name(const std::string& path);

}  // namespace meltova
