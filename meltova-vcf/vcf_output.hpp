#pragma once

#include <string>
#include <utility>

#include "meltova-vcf/bcf_line.hpp"
#include "utils/hts_handles.hpp"
#include "utils/result.hpp"

namespace meltova::vcf {

// An open VCF or BCF output whose header is written: the htslib file and a copy of its header, from which
// records are made. Made by `VcfBuilder`; typed access is `VcfFile`.
//
// Ownership: `close` flushes and closes the file and reports the result; the destructor closes a file that was
// not closed and can only log a failure. Thread safety: owned by one thread at a time.
class VcfOutput {
  public:
    VcfOutput(std::string path, hts::HtsFilePtr file, hts::BcfHdrPtr header)
        : path_(std::move(path)), file_(std::move(file)), header_(std::move(header)), line_(header_.get()) {}
    VcfOutput(VcfOutput&&) noexcept = default;
    VcfOutput& operator=(VcfOutput&& other) noexcept;
    ~VcfOutput();

    const std::string& path() const noexcept { return path_; }
    const bcf_hdr_t* header() const noexcept { return header_.get(); }
    bool is_open() const noexcept { return file_ != nullptr; }

    // Fills an empty line of this header (QUAL 0, not missing) with `fill(BcfLine&)` and writes it. The line and
    // the record are reused from one call to the next. `fill`'s failure is returned as it is, htslib's refusal to
    // write as "Failed to write record to VCF file".
    template <class Fill>
    Status add(Fill&& fill) {
        MELTOVA_TRY(clear_record());
        MELTOVA_TRY(std::forward<Fill>(fill)(line_));
        return write_record();
    }
    // Flushes and closes the file: "Failed to close VCF file `{path}`" when the last data cannot be written.
    // Closing twice is a no-op.
    Status close();

  private:
    Status clear_record();
    Status write_record();

    std::string path_;
    hts::HtsFilePtr file_;
    hts::BcfHdrPtr header_;
    BcfLine line_;  // of `header_`, whose address moves with the handle
    hts::Bcf1Ptr record_;
};

}  // namespace meltova::vcf
