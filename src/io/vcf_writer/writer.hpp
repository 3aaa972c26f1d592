#pragma once

#include <variant>

#include "io/mpk/message_pack_writer.hpp"
#include "meltova-vcf/vcf_file.hpp"
#include "utils/result.hpp"
#include "vcf/record.hpp"

namespace meltova::vcf_writer {

// An open VCF-like output: a VCF or BCF file with the run's field configuration, or a record stream whose header
// entries are written.
//
// Ownership: owns the output; `close` finishes it and must be checked. Thread safety: one thread at a time,
// moved between threads.
class Writer {
  public:
    using Vcf = vcf::VcfFile<vcf_record::Record>;
    using Mpk = record_stream::MessagePackWriter;

    explicit Writer(Vcf file) : output_(std::move(file)) {}
    explicit Writer(Mpk stream) : output_(std::move(stream)) {}

    // The VCF or BCF file; null for a record stream.
    Vcf* vcf() noexcept { return std::get_if<Vcf>(&output_); }
    // The record stream; null for a VCF or BCF file.
    Mpk* mpk() noexcept { return std::get_if<Mpk>(&output_); }

    // Closes the file or finishes the stream; a failure means the output is incomplete.
    Status close();

  private:
    std::variant<Vcf, Mpk> output_;
};

}  // namespace meltova::vcf_writer
