/*
 * Explains two causes of a failed alignment read that htslib only logs. `stale_index` finds the
 * index htslib would load for the path, either from an explicit index delimiter or by trying index
 * names in a fixed order, and compares modification times in whole seconds. `reference_mismatch`
 * reads the @SQ M5 and UR tags of one contig from the header, computes the MD5 of that contig's
 * bases in the FASTA file chunk by chunk, and reports only when both checksums exist and differ.
 * Both return nothing whenever the cause cannot be shown.
 */
#include "sequence/read_failure.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <span>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "sequence/fasta_reader.hpp"
#include "utils/hts_handles.hpp"

namespace meltova::sequence {

namespace {

namespace fs = std::filesystem;

// The data file and the index htslib loads for it; nothing when no index is there.
std::optional<std::pair<fs::path, fs::path>> data_and_index(std::string_view path, bool cram) {
    // An explicit "data##idx##index" path names the index directly; the part after the delimiter
    // is taken as given, without checking that it exists.
    const std::string_view delimiter = HTS_IDX_DELIM;
    if (const std::size_t at = path.find(delimiter); at != std::string_view::npos) {
        return std::pair(fs::path(path.substr(0, at)), fs::path(path.substr(at + delimiter.size())));
    }
    // The order decides which index wins: for "a.bam" the checks run a.bam.csi, a.csi, a.bam.bai,
    // then a.bai; for CRAM only the two .crai names.
    static constexpr std::array<const char*, 2> kBamIndexes = {".csi", ".bai"};
    static constexpr std::array<const char*, 1> kCramIndexes = {".crai"};
    const fs::path data(path);
    // fs::exists reports an error through `error` and returns false, so an unreadable location
    // counts as no index instead of throwing.
    std::error_code error;
    const std::span<const char* const> extensions = cram ? std::span<const char* const>(kCramIndexes) : kBamIndexes;
    for (const char* extension : extensions) {
        // The name with the extension added, then in place of the file's own.
        for (fs::path index : {fs::path(std::string(path) + extension), fs::path(data).replace_extension(extension)}) {
            if (fs::exists(index, error)) return std::pair(data, std::move(index));
        }
    }
    return std::nullopt;
}

// The value of `key` in the @SQ line of `contig`, or nothing.
std::optional<std::string> sequence_tag(sam_hdr_t* header, const std::string& contig, const char* key) {
    hts::KString value;
    // A nonzero result covers both a missing @SQ line for `contig` and a line without `key`;
    // either gives nothing.
    if (sam_hdr_find_tag_id(header, "SQ", "SN", contig.c_str(), key, &value.text) != 0) return std::nullopt;
    return std::string(ks_str(&value.text), ks_len(&value.text));
}

// The MD5 checksum of the bases of `contig` in lower-case hex, as SAM headers give it (M5): of the upper-cased
// bases. Nothing when the sequence cannot be read.
std::optional<std::string> sequence_md5(const std::string& fasta_path, std::string_view contig) {
    // Reading 1 MiB at a time keeps memory bounded: a 250,000,000-base contig takes 239 reads.
    constexpr std::uint64_t kChunk = 1 << 20;
    // Reopens the FASTA file from its path on every call, so this does not use any reader another
    // thread holds.
    auto fasta = FastaReader::open(fasta_path);
    if (!fasta.ok()) return std::nullopt;
    const std::optional<std::uint64_t> length = fasta->sequence_length(contig);
    const hts::Md5Ptr md5(hts_md5_init());
    if (!length || !md5) return std::nullopt;
    std::vector<std::uint8_t> bases;
    for (std::uint64_t start = 0; start < *length; start += kChunk) {
        // `append_seq` appends, so the buffer is cleared each round; without it earlier chunks
        // would be hashed again. The bases come back upper-cased, matching how M5 is defined.
        bases.clear();
        if (!fasta->append_seq(contig, start, std::min(start + kChunk, *length), bases).ok()) return std::nullopt;
        hts_md5_update(md5.get(), bases.data(), static_cast<unsigned long>(bases.size()));
    }
    // 16 digest bytes give 32 hex characters, plus the terminating zero in the 33-byte buffer.
    std::array<unsigned char, 16> digest{};
    hts_md5_final(digest.data(), md5.get());
    std::array<char, 33> hex{};
    hts_md5_hex(hex.data(), digest.data());
    return std::string(hex.data());
}

}  // namespace

std::optional<Report> stale_index(std::string_view path, bool cram, int status) {
    const auto files = data_and_index(path, cram);
    if (!files) return std::nullopt;
    const auto& [data, index] = *files;
    std::error_code data_error, index_error;
    // Either time failing to read (a file removed since) leaves its error set and yields no
    // report.
    const fs::file_time_type data_time = fs::last_write_time(data, data_error);
    const fs::file_time_type index_time = fs::last_write_time(index, index_error);
    // Whole seconds, as htslib compares them when it loads the index.
    using std::chrono::floor, std::chrono::seconds;
    // Both times floored to seconds: data at 10.7 s and index at 10.2 s both become 10, so the
    // index is not stale; index at 9.9 s and data at 10.1 s give 9 < 10, which is.
    if (data_error || index_error || floor<seconds>(index_time) >= floor<seconds>(data_time)) return std::nullopt;
    return Report(fmt::format("the index {} is older than the alignment file {}, which was written again after the "
                              "index was made (htslib status {})",
                              quoted_path(index.string()), quoted_path(data.string()), status))
        .suggestion(fmt::format("Rebuild the index: `samtools index {}`", quoted_path(data.string())))
        .note("If reading still fails with a new index, the alignment file itself is damaged");
}

std::optional<Report> reference_mismatch(sam_hdr_t* header, std::string_view contig, std::string_view path,
                                         const std::string& fasta_path, int status) {
    const std::string name(contig);
    // The header's checksum is lower-cased first because `hts_md5_hex` writes lower-case hex and a
    // header may carry upper-case digits.
    std::optional<std::string> expected = sequence_tag(header, name, "M5");
    if (!expected) return std::nullopt;
    std::transform(expected->begin(), expected->end(), expected->begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const std::optional<std::string> actual = sequence_md5(fasta_path, contig);
    if (!actual || *actual == *expected) return std::nullopt;
    // UR only improves the suggestion; without it the generic wording is used.
    const std::optional<std::string> named = sequence_tag(header, name, "UR");
    return Report(fmt::format("sequence {} of the FASTA file {} is not the one the CRAM file {} was written with "
                              "(htslib status {})",
                              quoted_path(contig), quoted_path(fasta_path), quoted_path(path), status))
        .note(fmt::format("Its MD5 checksum is {}, but {} in the header of the CRAM file", *actual, *expected))
        .suggestion(named ? fmt::format("Give with `-r` the reference the CRAM file was written with; its header "
                                        "names {}",
                                        quoted_path(*named))
                          : std::string("Give with `-r` the reference the CRAM file was written with"));
}

}  // namespace meltova::sequence
