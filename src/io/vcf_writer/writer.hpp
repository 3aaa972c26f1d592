#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "io/bgzf/part_appender.hpp"
#include "io/bgzf/text_part.hpp"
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
// A compressed file on disk is indexed: as its parts are written (`write_part`), or by reading it on closing when
// its records were written one by one through the file.
//
// Ownership: owns the output; `close` finishes it and must be checked. Thread safety: one thread at a time,
// moved between threads.
class Writer {
  public:
    using Vcf = vcf::VcfFile<vcf_record::Record>;
    using Mpk = record_stream::MessagePackWriter;

    // `index`: the index suffix of a compressed file on disk (".tbi" for VCF, ".csi" for BCF), none for no index;
    // `contig_lengths`: the lengths of the header's contigs, in header order.
    Writer(Vcf file, StagedOutput staged, std::optional<std::string> index = std::nullopt,
           std::vector<std::uint64_t> contig_lengths = {})
        : staged_(std::move(staged)),
          index_suffix_(std::move(index)),
          contig_lengths_(std::move(contig_lengths)),
          output_(std::move(file)) {}
    Writer(Mpk stream, StagedOutput staged) : staged_(std::move(staged)), output_(std::move(stream)) {}

    // The VCF or BCF file; null for a record stream.
    Vcf* vcf() noexcept { return std::get_if<Vcf>(&output_); }
    const Vcf* vcf() const noexcept { return std::get_if<Vcf>(&output_); }
    // The record stream; null for a VCF or BCF file.
    Mpk* mpk() noexcept { return std::get_if<Mpk>(&output_); }

    // Whether parts for the VCF or BCF file are compressed (`bgzf::TextPart::reset`).
    bool compressed() noexcept;
    // Writes `part`, records of contig `contig` encoded for the VCF or BCF file on another thread, compressing what
    // its filler left. Errors: "Failed to write record to VCF file" over the OS error or htslib's failure to
    // compress, "Failed to create the VCF index" over the index's failure; at the file-size limit, the limit's error
    // naming the output (`report_size_limit`).
    Status write_part(bgzf::TextPart& part, std::string_view contig);

    // The output's file, for the errors of writes to the record stream.
    const StagedOutput& staged() const noexcept { return staged_; }

    // Closes the file or finishes the stream and writes the index of a compressed VCF or BCF regular file next to
    // it, leaving both under their temporary names for the caller to commit once every output of the run closed.
    Result<StagedOutput> finish();
    // `finish`, then the commit; a failure means there is no output.
    Status close();

  private:
    // Starts appending compressed parts, with their index for a file on disk.
    Status start_parts();
    Status append_part(bgzf::TextPart& part, std::string_view contig);

    StagedOutput staged_;  // before the output, which is closed first when both are dropped
    std::optional<std::string> index_suffix_;
    std::vector<std::uint64_t> contig_lengths_;
    std::optional<bgzf::PartAppender> parts_;  // with the index of a file on disk
    std::variant<Vcf, Mpk> output_;
};

}  // namespace meltova::vcf_writer
