#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "meltova-vcf/field.hpp"
#include "meltova-vcf/vcf_output.hpp"

namespace meltova::vcf {

class VcfBuilder;

// The filling of a line with `record` under `config`: "Failed to write record" over the record's failure.
template <WriteToVcf R>
auto filling_with(const R& record, const typename R::Config& config) {
    return [&record, &config](BcfLine& line) {
        return record.write(line, config).with_context([] { return std::string("Failed to write record"); });
    };
}

// Encodes records of type R with a field configuration into the bytes a `VcfFile` of the same header and form
// writes for them (see `RecordEncoder`); made by `VcfFile::encoder` for another thread.
//
// Thread safety: owned by one thread at a time.
template <WriteToVcf R>
class VcfEncoder {
  public:
    using Config = typename R::Config;

    VcfEncoder(RecordEncoder encoder, const Config& config) : encoder_(std::move(encoder)), config_(config) {}

    // Appends the record's bytes to `out`: "Failed to write record" over the record's failure, or htslib's.
    Status encode(const R& record, std::string& out) { return encoder_.encode(filling_with(record, config_), out); }
    // The 0-based, end-exclusive reference interval of the record last encoded.
    hts_pos_t last_begin() const noexcept { return encoder_.last_begin(); }
    hts_pos_t last_end() const noexcept { return encoder_.last_end(); }

  private:
    RecordEncoder encoder_;
    Config config_;
};

// An open VCF or BCF output for records of type R, written with R's field configuration (R's default until
// `set_config`). Records appear in the order they are added; htslib does not sort.
//
// Ownership: `close` finishes the file and must be checked; dropping an open file closes it and only logs a
// failure. Thread safety: owned by one thread at a time.
template <WriteToVcf R>
class VcfFile {
  public:
    using Config = typename R::Config;

    const Config& config() const noexcept { return config_; }
    void set_config(const Config& config) noexcept { config_ = config; }
    const bcf_hdr_t* header() const noexcept { return output_.header(); }
    const std::string& path() const noexcept { return output_.path(); }

    // Writes one record: "Failed to write record" over the record's failure, or "Failed to write record to VCF
    // file".
    Status add(const R& record) { return output_.add(filling_with(record, config_)); }

    // An encoder of this file's records with its configuration. Errors: those of `RecordEncoder::make`.
    Result<VcfEncoder<R>> encoder() const {
        MELTOVA_TRY_ASSIGN(RecordEncoder encoder, output_.make_encoder());
        return VcfEncoder<R>(std::move(encoder), config_);
    }
    // Writes one record's bytes from an encoder of `encoder`, as `add` writes a record.
    Status add_encoded(std::string_view bytes) { return output_.write_encoded(bytes); }
    // The BGZF stream of a compressed file, null for a plain one (see `VcfOutput::bgzf`).
    BGZF* bgzf() noexcept { return output_.bgzf(); }

    // Flushes and closes the file; a failure means the file is incomplete.
    Status close() { return output_.close(); }

  private:
    friend class VcfBuilder;
    explicit VcfFile(VcfOutput output) : output_(std::move(output)) {}

    VcfOutput output_;
    Config config_{};
};

}  // namespace meltova::vcf
