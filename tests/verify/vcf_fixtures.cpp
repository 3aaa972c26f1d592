/*
 * Builds small VCF fixtures for the verify tests. `vcf_header` assembles a fixed header text, and
 * `record` formats one tab-separated data line whose only FORMAT key is M5mC. `write_vcf` joins
 * them into a plain file. `compress_and_index` uses bcftools to turn that file into a `.vcf.gz` or
 * `.bcf` beside it, with an index.
 */
#include "vcf_fixtures.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/command.hpp"
#include "support/files.hpp"

namespace meltova::verify_test {

std::string vcf_header(bool without_flags) {
    std::string header =
        "##fileformat=VCFv4.2\n"
        "##FILTER=<ID=PASS,Description=\"All filters passed\">\n"
        "##FILTER=<ID=lowDp,Description=\"Low depth\">\n"
        "##contig=<ID=chr1,length=1000>\n"
        "##contig=<ID=chr2,length=1000>\n";
    // When present, the two flag declarations sit between the contigs and the FORMAT line.
    if (!without_flags) {
        header +=
            "##INFO=<ID=CPG,Number=0,Type=Flag,Description=\"Reference CpG\">\n"
            "##INFO=<ID=CPGnovo,Number=0,Type=Flag,Description=\"De novo CpG\">\n";
    }
    header +=
        "##FORMAT=<ID=M5mC,Number=.,Type=Float,Description=\"Methylation level\">\n"
        "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\tSAMPLE\n";
    return header;
}

std::string record(std::string_view chrom, int pos, std::string_view ref, std::string_view alt, std::string_view filter,
                   std::string_view info, std::string_view beta) {
    // ID and QUAL are always `.` and the FORMAT column is always `M5mC`, so `beta` is the sample's
    // M5mC value. With the defaults, `record("chr1", 10, "A", "G")` gives `chr1 10 . A G . PASS .
    // M5mC .`, tab-separated.
    return fmt::format("{}\t{}\t.\t{}\t{}\t.\t{}\t{}\tM5mC\t{}\n", chrom, pos, ref, alt, filter, info, beta);
}

void write_vcf(const std::filesystem::path& path, std::string_view records, bool without_flags) {
    test_support::write_file(path, vcf_header(without_flags) + std::string(records));
}

std::filesystem::path compress_and_index(const std::filesystem::path& plain, Indexed index) {
    const bool bcf = index == Indexed::BcfCsi;
    std::filesystem::path out = plain;
    // `replace_extension` swaps only the last extension, so `in.vcf` becomes `in.vcf.gz` or
    // `in.bcf`.
    out.replace_extension(bcf ? ".bcf" : ".vcf.gz");
    // `-Ob` writes BCF and `-Oz` writes compressed VCF. `-t` makes a tabix index and `-c` a CSI
    // index, which both `Csi` and `BcfCsi` get. The `&&` runs the index step only after the
    // conversion succeeded.
    const std::string command =
        fmt::format("bcftools view -O{} -o '{}' '{}' && bcftools index {} '{}'", bcf ? "b" : "z", out.string(),
                    plain.string(), index == Indexed::Tbi ? "-t" : "-c", out.string());
    const auto result = test_support::run_command(command, test_support::StandardError::Capture);
    // A failure is reported with the command and bcftools's captured stderr, but the path is still
    // returned, so the calling test goes on and also fails on reading.
    EXPECT_EQ(result.status, 0) << command << "\n" << result.output;
    return out;
}

}  // namespace meltova::verify_test
