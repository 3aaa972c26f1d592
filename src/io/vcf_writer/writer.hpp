#pragma once

#include <optional>
#include <string>
#include <variant>

#include "io/mpk/message_pack_writer.hpp"
#include "meltova-vcf/vcf_file.hpp"
#include "utils/result.hpp"
#include "utils/staged_output.hpp"
#include "vcf/record.hpp"

namespace meltova::vcf_writer {

// An open VCF-like output: a VCF or BCF file with the run's field configuration, or a record stream whose header
// entries are written.
//
// The file is written through `StagedOutput`: under a temporary name renamed to its path by a successful `close`
// (or by the caller's commit after `finish`); an output dropped without either leaves nothing at its path.
//
// Ownership: owns the output; `close` finishes it and must be checked. Thread safety: one thread at a time,
// moved between threads.
class Writer {
  public:
    using Vcf = vcf::VcfFile<vcf_record::Record>;
    using Mpk = record_stream::MessagePackWriter;

    // `index`: the index suffix of a compressed file on disk (".tbi" for VCF, ".csi" for BCF), none for no index;
    // `index_threads`: the htslib threads that read the file for it (0: none).
    Writer(Vcf file, StagedOutput staged, std::optional<std::string> index = std::nullopt, int index_threads = 0)
        : staged_(std::move(staged)),
          index_(std::move(index)),
          index_threads_(index_threads),
          output_(std::move(file)) {}
    Writer(Mpk stream, StagedOutput staged) : staged_(std::move(staged)), output_(std::move(stream)) {}

    // The VCF or BCF file; null for a record stream.
    Vcf* vcf() noexcept { return std::get_if<Vcf>(&output_); }
    const Vcf* vcf() const noexcept { return std::get_if<Vcf>(&output_); }
    // The record stream; null for a VCF or BCF file.
    Mpk* mpk() noexcept { return std::get_if<Mpk>(&output_); }

    // Closes the file or finishes the stream and builds the index of a compressed VCF or BCF regular file next to
    // it, leaving both under their temporary names for the caller to commit once every output of the run closed.
    Result<StagedOutput> finish();
    // `finish`, then the commit; a failure means there is no output.
    Status close();

  private:
    StagedOutput staged_;  // before the output, which is closed first when both are dropped
    std::optional<std::string> index_;
    int index_threads_ = 0;
    std::variant<Vcf, Mpk> output_;
};

}  // namespace meltova::vcf_writer
