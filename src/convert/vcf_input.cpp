/*
 * Wraps an htslib VCF/BCF reader. `open` detects the format, checks for the BGZF end block, reads
 * the header and records the byte size of a regular file, which `busy_threads` uses to cap
 * decompression threads. `next` then reads records one by one into the reused buffer and counts
 * them for its error messages.
 */
#include "convert/vcf_input.hpp"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "utils/errno_report.hpp"
#include "utils/hts_end_of_file.hpp"

namespace meltova::convert {

Result<VcfInput> VcfInput::open(const std::string& path) {
    // Cleared so that a failed `hts_open` reports its own OS error rather than a stale one.
    errno = 0;
    hts::HtsFilePtr file(hts_open(path.c_str(), "r"));
    if (!file) return errno_report("htslib could not open the file");
    const htsFormat* format = hts_get_format(file.get());
    formats::VcfFormat kind;
    if (format->format == bcf) {
        kind = formats::VcfFormat::Bcf;
    } else if (format->format == vcf) {
        kind = format->compression == no_compression ? formats::VcfFormat::Vcf : formats::VcfFormat::VcfCompressed;
    } else {
        return Report("not a VCF or BCF file");
    }
    // Checked before the header is read, so a truncated BGZF file is rejected up front and not
    // only at its last record.
    MELTOVA_TRY(hts::check_end_of_file(file.get(), path));
    hts::BcfHdrPtr header(bcf_hdr_read(file.get()));
    if (!header) return Report("htslib could not read the VCF header");
    std::optional<std::uint64_t> size;
    std::error_code error;
    // Standard input, anything that is not a regular file, and a file whose size cannot be read
    // all leave `size` empty, and then no cap applies.
    if (path != "-" && std::filesystem::is_regular_file(path, error)) {
        const std::uintmax_t bytes = std::filesystem::file_size(path, error);
        if (!error) size = bytes;
    }
    return VcfInput(path, std::move(file), std::move(header), kind, size);
}

Status VcfInput::set_threads(std::size_t threads) {
    threads = busy_threads(threads);
    if (hts_set_threads(file_.get(), static_cast<int>(threads)) != 0) {
        return Report(fmt::format("htslib could not start {} threads", threads));
    }
    return success();
}

std::size_t VcfInput::busy_threads(std::size_t threads) const noexcept {
    constexpr std::uint64_t kBytesPerThread = std::uint64_t{16} << 10;
    if (!size_) return threads;
    // Example: a 40 KiB file gives 40960 / 16384 = 2, so a request for 4 threads yields 2. A 1 KiB
    // file gives 0, which is raised to 1.
    return static_cast<std::size_t>(
        std::min<std::uint64_t>(threads, std::max<std::uint64_t>(*size_ / kBytesPerThread, 1)));
}

Result<bool> VcfInput::next() {
    const int status = bcf_read(file_.get(), header_.get(), record_.get());
    // A block that cannot be decoded ends the stream, with or without an error status.
    if (status < 0 && hts::stream_failed(file_.get())) return hts::damaged_stream(path_);
    // -1 is the clean end of input. It is tested after the damaged-stream check so that a broken
    // block is not taken for the end.
    if (status == -1) return false;
    // The count is taken before the error test, so the failing record's number counts from 1.
    ++records_;
    if (status < -1 || record_->errcode != 0) {
        return Report(fmt::format("htslib could not read record {} of the input", records_));
    }
    return true;
}

}  // namespace meltova::convert
