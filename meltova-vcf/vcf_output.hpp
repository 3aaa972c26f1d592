#pragma once

#include <string>
#include <string_view>
#include <utility>

#include <htslib/bgzf.h>

#include "meltova-vcf/bcf_line.hpp"
#include "meltova-vcf/record_encoder.hpp"
#include "utils/hts_handles.hpp"
#include "utils/result.hpp"

namespace meltova::vcf {

// An open VCF or BCF output whose header is written: the htslib file and the encoder of its records, over a copy of
// its header. A record is encoded, then its bytes are written as htslib writes them (a VCF line that fits in no
// BGZF block's rest starts a new block); records encoded elsewhere, by encoders of the same header and form
// (`make_encoder`), are written the same way. Made by `VcfBuilder`; typed access is `VcfFile`.
//
// Ownership: `close` flushes and closes the file and reports the result; the destructor closes a file that was
// not closed and can only log a failure. Thread safety: owned by one thread at a time.
class VcfOutput {
  public:
    VcfOutput(std::string path, hts::HtsFilePtr file, RecordEncoder encoder)
        : path_(std::move(path)), file_(std::move(file)), encoder_(std::move(encoder)) {}
    VcfOutput(VcfOutput&&) noexcept = default;
    VcfOutput& operator=(VcfOutput&& other) noexcept;
    ~VcfOutput();

    // The path messages name: the path as given, also when the data goes to a temporary first.
    const std::string& path() const noexcept { return path_; }
    const bcf_hdr_t* header() const noexcept { return encoder_.header(); }
    bool is_open() const noexcept { return file_ != nullptr; }

    // Fills an empty line of this header (QUAL 0, not missing) with `fill(BcfLine&)` and writes it. The line and
    // the record are reused from one call to the next. `fill`'s failure is returned as it is, htslib's refusal to
    // write as "Failed to write record to VCF file".
    template <class Fill>
    Status add(Fill&& fill) {
        MELTOVA_TRY(check_open());
        bytes_.clear();
        Status encoded = encoder_.encode(std::forward<Fill>(fill), bytes_);
        if (!encoded.ok()) return encoded;
        return write_encoded(bytes_);
    }

    // A new encoder of this output's records, for another thread. Errors: those of `RecordEncoder::make`.
    Result<RecordEncoder> make_encoder() const { return RecordEncoder::make(header(), encoder_.form()); }

    // Writes the bytes of one record that an encoder of `make_encoder` made: "Failed to write record to VCF file"
    // when the file is closed or htslib refuses the write. A plain VCF file takes the bytes of several at once.
    Status write_encoded(std::string_view record);
    // The BGZF stream of an open compressed file, whose header is written, for blocks compressed elsewhere; null for
    // a plain or closed file.
    BGZF* bgzf() noexcept;
    // Flushes and closes the file: "Failed to close VCF file `{path}`" when the last data cannot be written.
    // Closing twice is a no-op.
    Status close();

  private:
    Status check_open() const;

    std::string path_;
    hts::HtsFilePtr file_;
    RecordEncoder encoder_;
    std::string bytes_;  // the record being written, reused
};

}  // namespace meltova::vcf
