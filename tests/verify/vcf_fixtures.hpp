#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace meltova::verify_test {

// The header of the small VCFs of these tests: PASS and lowDp filters, contigs chr1 and chr2 of 1000 bases, the
// INFO flags CPG and CPGnovo, the FORMAT float M5mC and one sample. `without_flags` leaves out CPG and CPGnovo, as
// another caller's file would.
std::string vcf_header(bool without_flags = false);

// A record line "chrom pos . ref alt . filter info M5mC beta" with a line break.
std::string record(std::string_view chrom, int pos, std::string_view ref, std::string_view alt,
                   std::string_view filter = "PASS", std::string_view info = ".", std::string_view beta = ".");

// Writes the header and the records as plain VCF text.
void write_vcf(const std::filesystem::path& path, std::string_view records, bool without_flags = false);

// How `bcftools` turns a plain VCF into an indexed file beside it.
enum class Indexed { Csi, Tbi, BcfCsi };

// Compresses (or converts to BCF) and indexes with bcftools; returns the new path (".vcf.gz" or ".bcf").
std::filesystem::path compress_and_index(const std::filesystem::path& plain, Indexed index);

}  // namespace meltova::verify_test
