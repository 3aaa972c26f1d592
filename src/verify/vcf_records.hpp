#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>

#include <htslib/vcf.h>

#include "meltova-types/region_text.hpp"
#include "utils/result.hpp"
#include "verify/record_extract.hpp"

namespace meltova::verify {

// Receives each record read, unpacked as far as `read_vcf_records` was asked to.
using RecordVisitor = std::function<void(bcf1_t* record, HeaderFields& fields)>;

// Reads a VCF or BCF file and hands every record to `visit`: the whole file in file order with max(`threads`, 2)
// htslib decompression threads when `regions` is empty, else the records of each region in the order given
// (1-based, end inclusive; a region given twice is read twice) through the file's index, without threads (htslib's
// threaded reader cannot seek again once a block failed to decode). `unpack` is the set of
// BCF_UN_* parts the visitor reads. The path "-" names a file called "-", never standard input.
//
// A BGZF file without its end-of-file block, or with a block that cannot be decoded, is an error, and so is a file of
// another kind, named for what it is (`formats::not_vcf`) before htslib opens it.
// Errors: "VCF file `{path}` not found", the index error of `ensure_index_exists`, "Failed to open VCF: {path}",
// "Failed to open indexed VCF: {path}", "Failed to set reader threads", "Failed to read region `{text}` of {path}"
// over a region text that names no region among the file's contigs (`RegionText::resolve`), "Chromosome `{contig}`
// not found in VCF", "Failed to fetch region {region}", and "Failed to read VCF record from {path}" for a record
// htslib cannot read.
Status read_vcf_records(const std::string& path, std::span<const types::RegionText> regions, std::size_t threads,
                        int unpack, const RecordVisitor& visit);

// Success when the file has an index that region reading can use: "{path}.csi", or "{path}.tbi" for a
// BGZF-compressed VCF. Error: "VCF index not found: `{path}.csi`. Create with `bcftools index {path}`".
Status ensure_index_exists(const std::string& path);

}  // namespace meltova::verify
