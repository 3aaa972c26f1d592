#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include <htslib/vcf.h>

#include "meltova-vcf/bcf_line.hpp"
#include "utils/hts_handles.hpp"
#include "utils/result.hpp"

namespace meltova::vcf {

// Turns records of one header into the bytes htslib writes for them, so that they can be made on one thread and
// written on another: a VCF text line (`vcf_format`), or a BCF record (the 32-byte head of `bcf_write`, then the
// shared and the sample data).
//
//   MELTOVA_TRY_ASSIGN(RecordEncoder encoder, RecordEncoder::make(header, RecordEncoder::Form::Bcf));
//   MELTOVA_TRY(encoder.encode([&](BcfLine& line) { ...; return success(); }, bytes));   // appends to `bytes`
//
// Ownership: owns a copy of the header. Thread safety: owned by one thread at a time.
class RecordEncoder {
  public:
    enum class Form : std::uint8_t { VcfText, Bcf };

    // Errors: "Could not copy the VCF header", "Could not allocate a VCF record".
    static Result<RecordEncoder> make(const bcf_hdr_t* header, Form form);

    const bcf_hdr_t* header() const noexcept { return header_.get(); }
    Form form() const noexcept { return form_; }
    // The 0-based, end-exclusive reference interval of the record last encoded.
    hts_pos_t last_begin() const noexcept { return record_->pos; }
    hts_pos_t last_end() const noexcept { return record_->pos + record_->rlen; }

    // Fills an empty line of the header (QUAL 0, not missing) with `fill(BcfLine&)` and appends its bytes to `out`.
    // The line and the record are reused from one call to the next. `fill`'s failure is returned as it is; htslib's
    // refusal to format the record as "htslib could not format the record".
    template <class Fill>
    Status encode(Fill&& fill, std::string& out) {
        line_.clear();
        MELTOVA_TRY(std::forward<Fill>(fill)(line_));
        return append(out);
    }

  private:
    RecordEncoder(hts::BcfHdrPtr header, hts::Bcf1Ptr record, Form form)
        : header_(std::move(header)), line_(header_.get()), record_(std::move(record)), form_(form) {}

    Status append(std::string& out);

    hts::BcfHdrPtr header_;
    BcfLine line_;  // of `header_`, whose address moves with the handle
    hts::Bcf1Ptr record_;
    hts::KString text_;
    Form form_;
};

}  // namespace meltova::vcf
