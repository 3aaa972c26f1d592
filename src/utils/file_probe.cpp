/*
 * Identifies a file by its first bytes for error messages and plain-text checks. `probe_file`
 * opens the stream, lets htslib detect the format, looks for LZ4 magic, and for plain text
 * optionally reads the first line and the first non-meta row. `describe` turns a probe into a noun
 * phrase, and `bgzf_name` derives the name for a BGZF copy.
 */
#include "utils/file_probe.hpp"

#include <array>
#include <cstdint>
#include <string_view>

#include <fmt/format.h>

#include "utils/hts_handles.hpp"
#include "utils/hts_path.hpp"

namespace meltova {

namespace {

// An LZ4 frame starts with its magic number, or with that of a skippable frame (0x184D2A50 to 0x184D2A5F), little
// endian.
bool lz4_frame(hFILE* stream) {
    std::array<unsigned char, 4> magic{};
    if (hpeek(stream, magic.data(), magic.size()) != static_cast<ssize_t>(magic.size())) return false;
    // The four peeked bytes are assembled little endian; the stream position is not consumed.
    const std::uint32_t number =
        magic[0] | magic[1] << 8U | magic[2] << 16U | static_cast<std::uint32_t>(magic[3]) << 24U;
    // Clearing the low four bits lets one comparison accept all sixteen skippable-frame numbers.
    return number == 0x184D2204U || (number & 0xFFFFFFF0U) == 0x184D2A50U;
}

}  // namespace

// LZ4 data can look like text or BED to htslib, so it is excluded first.
bool FileProbe::plain_text() const noexcept { return !lz4 && (format.format == text_format || format.format == bed); }

std::optional<FileProbe> probe_file(const std::string& path, bool first_line) {
    // Standard input is never probed, since peeking would consume it.
    if (path == "-") return std::nullopt;
    const std::string local = hts_local_path(path);
    hts::HFilePtr stream(hopen(local.c_str(), "r"));
    if (!stream) return std::nullopt;
    FileProbe probe;
    if (hts_detect_format2(stream.get(), local.c_str(), &probe.format) < 0) return std::nullopt;
    probe.lz4 = lz4_frame(stream.get());
    // Without the first-line request, or for a file that is not plain text, detection is all that
    // is returned.
    if (!first_line || !probe.plain_text()) return probe;

    // If `hts_hopen` fails, `stream` still owns the handle and closes it.
    hts::HtsFilePtr file(hts_hopen(stream.get(), local.c_str(), "r"));
    if (!file) return probe;
    static_cast<void>(stream.release());  // now closed with `file`
    hts::KString line;
    if (hts_getline(file.get(), '\n', &line.text) < 0) return probe;
    // The first line is kept even when it is a meta line, before the meta lines are skipped.
    probe.first_line.emplace(line.text.s, line.text.l);
    // Meta lines ("#") are passed over up to the first row, as the BED and VCF readers pass them over.
    while (line.text.l > 0 && line.text.s[0] == '#') {
        if (hts_getline(file.get(), '\n', &line.text) < 0) return probe;
    }
    // When the first line is not a meta line, `first_row` equals `first_line`; an empty line also
    // stops the skipping and becomes the row.
    probe.first_row.emplace(line.text.s, line.text.l);
    return probe;
}

std::string describe(const FileProbe& probe) {
    if (probe.lz4) return "an LZ4 file, such as a record stream or a model";
    // htslib reads text compressed with plain gzip, but can neither index nor seek in it.
    const bool gzip_text = probe.format.compression == gzip;
    const auto text = [gzip_text](std::string_view article, std::string_view noun) {
        return gzip_text ? fmt::format("a gzip-compressed {}", noun) : fmt::format("{} {}", article, noun);
    };
    switch (probe.format.format) {
        case sam:
            // Only an uncompressed SAM is called text; any compressed SAM gets one phrase.
            return probe.format.compression == no_compression ? "a SAM text file" : "a compressed SAM file";
        case bam:
            return "a BAM file";
        case cram:
            return "a CRAM file";
        case vcf:
            return text("a", "VCF file");
        case bcf:
            return "a BCF file";
        case bed:
            return text("a", "BED file");
        case fasta_format:
            return text("a", "FASTA file");
        case fastq_format:
            return text("a", "FASTQ file");
        case bai:
            return "a BAM index (.bai)";
        case crai:
            return "a CRAM index (.crai)";
        case csi:
            return "a CSI index (.csi)";
        case tbi:
            return "a tabix index (.tbi)";
        case gzi:
            return "a BGZF block index (.gzi)";
        case fai_format:
            return "a FASTA index (.fai)";
        case fqi_format:
            return "a FASTQ index (.fqi)";
        case empty_format:
            return text("an", "empty file");
        case htsget:
            return "an htsget JSON file";
        case hts_crypt4gh_format:
            return "a crypt4gh-encrypted file";
        case d4_format:
            return "a D4 file";
        case text_format:
            return text("a", "text file of no format htslib reads");
        // Text htslib recognises but assigns no format to.
        default:
            return "a binary file of no format htslib reads";
    }
}

std::string bgzf_name(const std::string& path) {
    constexpr std::string_view kGzip = ".gz";
    // Only a ".gz" suffix after a non-empty stem is stripped: "ref.fa.gz" becomes "ref.fa.bgz",
    // "ref.fa" becomes "ref.fa.bgz", and ".gz" becomes ".gz.bgz".
    const bool gz = path.size() > kGzip.size() && path.ends_with(kGzip);
    return path.substr(0, gz ? path.size() - kGzip.size() : path.size()) + ".bgz";
}

}  // namespace meltova
