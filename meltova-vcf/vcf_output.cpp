/*
 * Moves, closes and writes `VcfOutput` files. Encoded record bytes go straight to htslib's stream:
 * BCF through BGZF, plain VCF through the raw hFILE, compressed VCF through BGZF with htslib's
 * block rule. Closing releases the handle first, so any later call sees a closed output.
 */
#include "meltova-vcf/vcf_output.hpp"

#include <cerrno>

#include <fmt/format.h>
#include <htslib/bgzf.h>
#include <htslib/hfile.h>

#include "utils/errno_report.hpp"
#include "utils/logging.hpp"

namespace meltova::vcf {

namespace {

constexpr std::string_view kLogTarget = "meltova::vcf::vcf_output";

}  // namespace

VcfOutput& VcfOutput::operator=(VcfOutput&& other) noexcept {
    if (this != &other) {
        // The file this output already holds is closed before it is replaced; being noexcept, a
        // failure can only be logged.
        if (is_open()) {
            const Status closed = close();
            if (!closed.ok()) MELTOVA_WARN("Failed to close VCF file", log::kv("error", closed.error().one_line()));
        }
        path_ = std::move(other.path_);
        file_ = std::move(other.file_);
        encoder_ = std::move(other.encoder_);
        bytes_ = std::move(other.bytes_);
    }
    return *this;
}

VcfOutput::~VcfOutput() {
    if (!is_open()) return;
    const Status closed = close();
    if (!closed.ok()) MELTOVA_WARN("Failed to close VCF file", log::kv("error", closed.error().one_line()));
}

Status VcfOutput::check_open() const {
    if (!is_open()) return Report("The VCF file is already closed").context("Failed to write record to VCF file");
    return success();
}

Status VcfOutput::write_encoded(std::string_view record) {
    MELTOVA_TRY(check_open());
    errno = 0;
    htsFile* file = file_.get();
    const auto length = static_cast<ssize_t>(record.size());
    bool written = false;
    // BCF is written through the BGZF stream in both its compressed and uncompressed modes.
    if (encoder_.form() == RecordEncoder::Form::Bcf) {
        written = bgzf_write(file->fp.bgzf, record.data(), record.size()) == length;
    } else if (file->format.compression == no_compression) {
        written = hwrite(file->fp.hfile, record.data(), record.size()) == length;
    } else {
        // As htslib's own VCF writer: a line that does not fit in the block's rest starts the next block.
        written = bgzf_flush_try(file->fp.bgzf, length) == 0 &&
                  bgzf_write(file->fp.bgzf, record.data(), record.size()) == length;
    }
    if (!written) {
        return errno_report("htslib could not write the record").context("Failed to write record to VCF file");
    }
    return success();
}

BGZF* VcfOutput::bgzf() noexcept {
    if (!is_open() || file_->format.compression == no_compression) return nullptr;
    return file_->fp.bgzf;
}

Status VcfOutput::close() {
    if (!is_open()) return success();
    errno = 0;
    // Releasing first leaves `file_` null even when `hts_close` fails, so a second `close` or the
    // destructor returns success without closing again.
    const int status = hts_close(file_.release());
    if (status != 0) {
        return errno_report(fmt::format("htslib reported status {}", status))
            .context(fmt::format("Failed to close VCF file `{}`", path_));
    }
    return success();
}

}  // namespace meltova::vcf
