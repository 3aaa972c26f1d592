#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "meltova-vcf/field.hpp"
#include "meltova-vcf/vcf_file.hpp"
#include "sequence/contig.hpp"
#include "sequence/short_string.hpp"
#include "utils/hts_handles.hpp"

namespace meltova::vcf {

// Builds the header of a VCF or BCF output and opens it. htslib's fresh header already holds
// "##fileformat=VCFv4.2" and its own PASS line; the caller appends metadata lines, and `build` adds the record
// type's definitions, the contigs and the samples:
//
//   ##fileformat=VCFv4.2, PASS, metadata, FILTER, INFO, FORMAT, ##contig lines, #CHROM ... FORMAT sample
//
// Thread safety: owned by one thread.
class VcfBuilder {
  public:
    enum class Format : std::uint8_t { Vcf, Bcf };

    // `uncompressed` selects plain VCF ("w") or uncompressed BCF ("wbu") over BGZF VCF ("wz") and BCF ("wb");
    // `threads` above 1 gives htslib threads - 1 compression threads. "-" is standard output.
    VcfBuilder(std::string path, Format format, bool uncompressed, std::size_t threads);

    // The path that messages name, when the data goes to another file first (a temporary renamed into place
    // later); the opened path by default.
    VcfBuilder& shown_as(std::string path);

    // Appends the header line "##{text}"; a text that htslib cannot parse is dropped. Fails only for a text
    // holding a NUL byte.
    Status append_metadata(std::string_view text);

    // Writes R's header definitions, the contig lines in the given order and the sample names, opens the output
    // and writes the header. Errors: "Failed to write VCF header", "Failed to add contig `{name}` to header",
    // "Failed to add sample `{name}` to header", "Failed to create VCF writer for `{path}`", "Failed to set
    // threads for VCF writer", "Failed to write the VCF header to `{path}`".
    template <WriteToVcf R>
    Result<VcfFile<R>> build(std::span<const sequence::Contig> contigs,
                             std::span<const sequence::ShortString> samples) && {
        MELTOVA_TRY_ASSIGN(VcfOutput output, std::move(*this).open(&R::write_header, contigs, samples));
        return VcfFile<R>(std::move(output));
    }

  private:
    using HeaderWriter = std::function<Status(bcf_hdr_t*)>;
    Result<VcfOutput> open(const HeaderWriter& write_header, std::span<const sequence::Contig> contigs,
                           std::span<const sequence::ShortString> samples) &&;

    std::string path_;
    std::string shown_;
    Format format_;
    bool uncompressed_;
    std::size_t threads_;
    hts::BcfHdrPtr header_;
};

}  // namespace meltova::vcf
