#include "meltova-vcf/vcf_output.hpp"

#include <cerrno>

#include <fmt/format.h>

#include "utils/errno_report.hpp"
#include "utils/logging.hpp"

namespace meltova::vcf {

namespace {

constexpr std::string_view kLogTarget = "meltova::vcf::vcf_output";

}  // namespace

VcfOutput& VcfOutput::operator=(VcfOutput&& other) noexcept {
    if (this != &other) {
        if (is_open()) {
            const Status closed = close();
            if (!closed.ok()) MELTOVA_WARN("Failed to close VCF file", log::kv("error", closed.error().one_line()));
        }
        path_ = std::move(other.path_);
        file_ = std::move(other.file_);
        header_ = std::move(other.header_);
        line_ = std::move(other.line_);
        record_ = std::move(other.record_);
    }
    return *this;
}

VcfOutput::~VcfOutput() {
    if (!is_open()) return;
    const Status closed = close();
    if (!closed.ok()) MELTOVA_WARN("Failed to close VCF file", log::kv("error", closed.error().one_line()));
}

Status VcfOutput::clear_record() {
    if (!is_open()) return Report("The VCF file is already closed").context("Failed to write record to VCF file");
    if (!record_) {
        record_.reset(bcf_init());
        if (!record_) return Report("Could not allocate a VCF record");
    }
    line_.clear();
    return success();
}

Status VcfOutput::write_record() {
    line_.install(record_.get());
    errno = 0;
    if (bcf_write(file_.get(), header_.get(), record_.get()) != 0) {
        return errno_report("htslib could not write the record").context("Failed to write record to VCF file");
    }
    return success();
}

Status VcfOutput::close() {
    if (!is_open()) return success();
    errno = 0;
    const int status = hts_close(file_.release());
    if (status != 0) {
        return errno_report(fmt::format("htslib reported status {}", status))
            .context(fmt::format("Failed to close VCF file `{}`", path_));
    }
    return success();
}

}  // namespace meltova::vcf
