/*
 * Implements the builder's two steps. Metadata lines collect in an htslib header, and `open` later
 * adds the record type's definitions, the contig lines and the samples. `open` then syncs the
 * header and checks that every contig got an ID. Only after that does it open the file in the mode
 * chosen by format and compression, start threads, write the header and make the record encoder.
 * `open` consumes the builder, moving the shown path and the file into the returned `VcfOutput`,
 * and every failure after the header names the shown path.
 */
#include "meltova-vcf/vcf_builder.hpp"

#include <cerrno>
#include <cstdint>
#include <span>

#include <fmt/format.h>

#include "meltova-types/codec/utf8.hpp"
#include "utils/errno_report.hpp"
#include "utils/logging.hpp"

namespace meltova::vcf {

namespace {

constexpr std::string_view kLogTarget = "meltova::vcf::vcf_builder";

bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

const char* open_mode(VcfBuilder::Format format, bool uncompressed) {
    if (format == VcfBuilder::Format::Vcf) return uncompressed ? "w" : "wz";
    return uncompressed ? "wbu" : "wb";
}

}  // namespace

VcfBuilder::VcfBuilder(std::string path, Format format, bool uncompressed, std::size_t threads)
    : path_(std::move(path)),
      shown_(path_),
      format_(format),
      uncompressed_(uncompressed),
      threads_(threads),
      header_(bcf_hdr_init("w")) {}

VcfBuilder& VcfBuilder::shown_as(std::string path) {
    shown_ = std::move(path);
    return *this;
}

Status VcfBuilder::append_metadata(std::string_view text) {
    if (has_nul(text)) return Report("A VCF header line cannot hold a NUL byte");
    // A line htslib cannot parse is dropped here without an error.
    if (header_) append_header_line(header_.get(), fmt::format("##{}", text));
    return success();
}

Result<VcfOutput> VcfBuilder::open(const HeaderWriter& write_header, std::span<const sequence::Contig> contigs,
                                   std::span<const sequence::ShortString> samples) && {
    if (!header_) return Report("Could not allocate a VCF header");
    bcf_hdr_t* header = header_.get();
    MELTOVA_TRY(write_header(header).context("Failed to write VCF header"));

    for (const sequence::Contig& contig : contigs) {
        // A name with a NUL byte gets no line here, so the check loop below reports it as a failed
        // contig.
        if (!has_nul(contig.name.view())) {
            append_header_line(header, fmt::format("##contig=<ID={},length={}>", contig.name.view(), contig.length));
        }
    }
    for (const sequence::ShortString& sample : samples) {
        const std::string name(sample.view());
        // `c_str` would cut a name at its first NUL, so such a name is refused rather than added
        // shortened.
        if (has_nul(name) || bcf_hdr_add_sample(header, name.c_str()) != 0) {
            return Report(fmt::format("Failed to add sample `{}` to header", sample.view()));
        }
    }
    // The sync rebuilds the name dictionaries, so `bcf_hdr_name2id` below sees the contigs just
    // appended.
    if (bcf_hdr_sync(header) != 0) return Report("Failed to write VCF header");
    // Every contig must be known before the file is created: htslib drops a contig line it cannot parse.
    for (const sequence::Contig& contig : contigs) {
        const std::string name(contig.name.view());
        if (has_nul(name) || bcf_hdr_name2id(header, name.c_str()) < 0) {
            return Report(fmt::format("Failed to add contig `{}` to header", contig.name.view()));
        }
    }

    if (!mpk::is_valid_utf8(bytes_of(path_))) {
        return Report("The path is not valid UTF-8")
            .context(fmt::format("Failed to create VCF writer for `{}`", shown_));
    }
    // Reset so that `errno_report` describes only what `hts_open` set.
    errno = 0;
    // A path holding a NUL byte would be cut short by `c_str`, so it becomes a null file and is
    // reported as an open failure.
    hts::HtsFilePtr file(has_nul(path_) ? nullptr : hts_open(path_.c_str(), open_mode(format_, uncompressed_)));
    if (!file) {
        return errno_report("htslib could not open the file")
            .context(fmt::format("Failed to create VCF writer for `{}`", shown_));
    }
    // With `threads_` at 4, htslib gets 3 extra threads; 0 or 1 starts none.
    if (threads_ > 1 && hts_set_threads(file.get(), static_cast<int>(threads_ - 1)) != 0) {
        return Report(fmt::format("htslib could not start {} threads", threads_ - 1))
            .context("Failed to set threads for VCF writer");
    }
    errno = 0;
    if (bcf_hdr_write(file.get(), header) != 0) {
        return errno_report("htslib could not write the header")
            .context(fmt::format("Failed to write the VCF header to `{}`", shown_));
    }
    MELTOVA_TRY_ASSIGN(
        RecordEncoder encoder,
        RecordEncoder::make(header, format_ == Format::Bcf ? RecordEncoder::Form::Bcf : RecordEncoder::Form::VcfText));
    MELTOVA_DEBUG("Opened VCF output", log::kv("path", shown_), log::kv("threads", threads_));
    return VcfOutput(std::move(shown_), std::move(file), std::move(encoder));
}

}  // namespace meltova::vcf
