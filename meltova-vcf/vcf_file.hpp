#pragma once

#include <string>
#include <utility>

#include "meltova-vcf/field.hpp"
#include "meltova-vcf/vcf_output.hpp"

namespace meltova::vcf {

class VcfBuilder;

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
    Status add(const R& record) {
        return output_.add([&](BcfLine& line) {
            return record.write(line, config_).with_context([] { return std::string("Failed to write record"); });
        });
    }

    // Flushes and closes the file; a failure means the file is incomplete.
    Status close() { return output_.close(); }

  private:
    friend class VcfBuilder;
    explicit VcfFile(VcfOutput output) : output_(std::move(output)) {}

    VcfOutput output_;
    Config config_{};
};

}  // namespace meltova::vcf
