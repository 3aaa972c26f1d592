/*
 * Opens an indexed FASTA file through htslib and fetches uppercased ranges of its sequences.
 * Opening first names a file of another format, lets htslib load or create the index, then reads
 * the `.fai` itself for exact lengths and the data end. It then checks that the file is not cut
 * short. Fetching checks that the index knows the name, and that htslib returned at least the
 * bases the index places in the range.
 */
#include "sequence/fasta_reader.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <span>

#include <fmt/format.h>
#include <sys/stat.h>

#include "meltova-types/codec/utf8.hpp"
#include "sequence/input_kind.hpp"
#include "utils/hts_end_of_file.hpp"
#include "utils/logging.hpp"

namespace meltova::sequence {

namespace {

constexpr std::string_view kLogTarget = "meltova::sequence::fasta_reader";

// htslib reports most failures through errno; fall back to a fixed text when it left none.
Report library_error(std::string_view fallback) {
    // errno is reset before each htslib call, so a nonzero value belongs to that call.
    if (errno != 0) return Report::from_errno(errno);
    return Report(std::string(fallback));
}

// A file cut short: a bgzip-compressed one lacks its end-of-file block, a plain one ends before the bases its index
// places.
Status check_whole(const std::string& path, const FastaIndex& index) {
    errno = 0;
    hts::BgzfPtr file(bgzf_open(path.c_str(), "r"));
    if (!file) return library_error("htslib could not open the file");
    // A compression kind of 2 is BGZF, whose end-of-file block shows truncation. Uncompressed
    // files are checked by size instead.
    if (bgzf_compression(file.get()) == 2) return hts::check_end_of_file(file.get(), path);
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return Report::from_errno(errno);
    const auto size = static_cast<std::uint64_t>(info.st_size);
    // Only regular files are compared; for others st_size says nothing about content.
    if (S_ISREG(info.st_mode) && size < index.data_end()) {
        return Report(fmt::format("{} is {} bytes long but its index places bases up to byte {}", quoted_path(path),
                                  size, index.data_end()))
            .note("The file is truncated, or its index belongs to another file")
            .suggestion(fmt::format("Rebuild the index of a whole FASTA file: `samtools faidx {}`", quoted_path(path)));
    }
    return success();
}

}  // namespace

std::string quoted_path(std::string_view path) {
    return mpk::quoted(std::span(reinterpret_cast<const std::uint8_t*>(path.data()), path.size()));
}

Result<FastaReader> FastaReader::open(std::string path) {
    MELTOVA_SPAN(Debug, "open_fasta", log::kv("fasta_path", path));
    const auto not_opened = [&path](Report cause) {
        return std::move(cause)
            .context(fmt::format("Failed to open FASTA file {}", quoted_path(path)))
            .suggestion(
                fmt::format("Ensure the FASTA file exists and has an index: `samtools faidx {}`", quoted_path(path)));
    };
    // A file of another format is named for what it is before htslib, which indexes reads as well, builds an index
    // beside it.
    if (std::optional<Report> other = not_fasta(path)) return not_opened(std::move(*other));
    errno = 0;
    // FAI_CREATE builds the `.fai` when it is missing, so it exists for `FastaIndex::read` below.
    hts::FaidxPtr reader(fai_load3(path.c_str(), nullptr, nullptr, FAI_CREATE));
    if (!reader) {
        std::optional<Report> other = not_fasta(path, true);
        return not_opened(other ? std::move(*other) : library_error("htslib could not load the FASTA index"));
    }
    const auto failed = [&](Report cause) {
        return std::move(cause).context(fmt::format("Failed to open FASTA file {}", quoted_path(path)));
    };
    // The index is read separately so that lengths and the data end are exact 64-bit values.
    auto index = FastaIndex::read(path);
    if (!index.ok()) return failed(std::move(index).error());
    if (Status whole = check_whole(path, *index); !whole.ok()) return failed(std::move(whole).error());
    return FastaReader(std::move(path), std::move(reader), std::move(index).value());
}

Result<std::vector<std::uint8_t>> FastaReader::fetch_seq(std::string_view contig, std::uint64_t start,
                                                         std::uint64_t end) const {
    std::vector<std::uint8_t> bases;
    MELTOVA_TRY(append_seq(contig, start, end, bases));
    return bases;
}

Status FastaReader::append_seq(std::string_view contig, std::uint64_t start, std::uint64_t end,
                               std::vector<std::uint8_t>& bases) const {
    const auto failed = [&](Report cause) {
        return std::move(cause).context(
            fmt::format("Failed to fetch sequence {}:{}-{} from {}", contig, start, end, quoted_path(path_)));
    };
    const std::string name(contig);
    if (faidx_has_seq(reader_.get(), name.c_str()) == 0) {
        return failed(Report(fmt::format("sequence {} is not in the FASTA index", quoted_path(contig))));
    }
    // An empty or reversed range appends nothing. It still comes after the name check, so an
    // unknown name fails.
    if (start >= end) return success();
    constexpr auto kMaxPosition = static_cast<std::uint64_t>(std::numeric_limits<hts_pos_t>::max());
    if (start > kMaxPosition) return failed(Report("start position too large for the FASTA reader"));

    errno = 0;
    hts_pos_t length = 0;
    // htslib takes an inclusive end and clamps it to the sequence.
    const auto last = static_cast<hts_pos_t>(std::min(end - 1, kMaxPosition));
    std::unique_ptr<char, decltype(&std::free)> fetched(
        faidx_fetch_seq64(reader_.get(), name.c_str(), static_cast<hts_pos_t>(start), last, &length), &std::free);
    if (!fetched || length < 0) return failed(library_error("htslib could not read the sequence"));
    // The expected count is cut at the indexed length. For length 100 and range [90, 120), 10
    // bases are expected, and fewer means the file is short.
    const std::uint64_t stop = std::min(end, index_.length(contig).value_or(0));
    const std::uint64_t expected = stop > start ? stop - start : 0;
    if (static_cast<std::uint64_t>(length) < expected) {
        return failed(Report(fmt::format("the file holds {} of the {} bases its index places there", length, expected))
                          .note("The file is truncated, or its index belongs to another file"));
    }

    // Appends after what `bases` already holds, so callers can build up one buffer.
    const std::size_t offset = bases.size();
    bases.resize(offset + static_cast<std::size_t>(length));
    for (std::size_t i = 0; i < static_cast<std::size_t>(length); ++i) {
        auto byte = static_cast<std::uint8_t>(fetched.get()[i]);
        // Only ASCII lowercase is uppercased; every other byte is copied unchanged.
        if (byte >= 'a' && byte <= 'z') byte = static_cast<std::uint8_t>(byte - 'a' + 'A');
        bases[offset + i] = byte;
    }
    return success();
}

}  // namespace meltova::sequence
