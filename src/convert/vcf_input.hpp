#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "io/formats/vcf_format.hpp"
#include "utils/hts_handles.hpp"
#include "utils/result.hpp"

namespace meltova::convert {

// An open VCF-family input with its header, and the record buffer reused for every record.
//
// Ownership: owns the htslib handles. Thread safety: one thread at a time.
class VcfInput {
  public:
    // Opens `path` ("-": standard input) with htslib and reads its header. Errors: the OS error when the file cannot
    // be opened, "not a VCF or BCF file", "{path} ends without the BGZF end-of-file block", "htslib could not read the
    // VCF header".
    static Result<VcfInput> open(const std::string& path);

    // Gives htslib `busy_threads(threads)` decompression threads. Error: "htslib could not start {n} threads".
    Status set_threads(std::size_t threads);
    // `threads`, but at most one per 16 KiB of a regular file and at least one: htslib's threads take whole BGZF
    // blocks, of which a compressed VCF holds about one per 16 KiB, so that more would find no work and only cost
    // their start. A writer of the records has no more work for them either. Standard input keeps `threads`.
    std::size_t busy_threads(std::size_t threads) const noexcept;

    // Reads the next record into `record()`: true for a record, false at the end of the input. A record that htslib
    // cannot read is an error ("htslib could not read record {n} of the input", n counting from 1), and so is a
    // compressed block that cannot be decoded ("the compressed data of {path} is damaged or truncated").
    Result<bool> next();

    htsFile* file() const noexcept { return file_.get(); }
    const bcf_hdr_t* header() const noexcept { return header_.get(); }
    bcf1_t* record() const noexcept { return record_.get(); }
    formats::VcfFormat format() const noexcept { return format_; }

  private:
    VcfInput(std::string path, hts::HtsFilePtr file, hts::BcfHdrPtr header, formats::VcfFormat format,
             std::optional<std::uint64_t> size)
        : path_(std::move(path)),
          file_(std::move(file)),
          header_(std::move(header)),
          record_(bcf_init()),
          format_(format),
          size_(size) {}

    std::string path_;
    hts::HtsFilePtr file_;
    hts::BcfHdrPtr header_;
    hts::Bcf1Ptr record_;
    formats::VcfFormat format_;
    std::uint64_t records_ = 0;
    std::optional<std::uint64_t> size_;  // bytes of a regular file
};

}  // namespace meltova::convert
