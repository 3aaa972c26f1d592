#pragma once

#include <cstddef>

#include "bed/bed_format.hpp"
#include "convert/convert_params.hpp"
#include "io/formats/io_format.hpp"
#include "io/formats/vcf_format.hpp"
#include "utils/result.hpp"

// The conversions of `convert`, one per pair of format families. Each streams one record or entry at a time on the
// calling thread and closes its output explicitly: a failed final write is an error of the run. On failure the
// output written so far stays in place.
namespace meltova::convert {

// The htslib threads of a VCF-to-VCF conversion: a third of the spare threads read, the rest write.
//
//   total      1..3   4   8   16
//   reader     1      1   3   5
//   writer     1      2   4   10
struct ThreadSplit {
    std::size_t reader;
    std::size_t writer;
};
ThreadSplit split_threads(std::size_t total) noexcept;

// Copies the input's bytes unchanged (same input and output format), checking that the input of `format` ends
// whole; a record stream is read to its end as every reader of it reads it, and refused where they refuse it. The
// output appears only after a whole copy.
Status copy_bytes(const ConvertParams& params, formats::VcfLikeFormat format);

// VCF, compressed VCF or BCF to another of the three through htslib; refuses a record stream output.
Status vcf_to_vcf(const ConvertParams& params, formats::VcfLikeFormat output_format);

// A VCF or BCF written by this program to a calls BED.
Status vcf_to_bed(const ConvertParams& params, bed::BedFormat output_format);

// A record stream to a calls BED.
Status mpk_to_bed(const ConvertParams& params, bed::BedFormat output_format);

// A record stream to VCF, compressed VCF or BCF, with the default field set.
Status mpk_to_vcf(const ConvertParams& params, formats::VcfFormat output_format);

}  // namespace meltova::convert
