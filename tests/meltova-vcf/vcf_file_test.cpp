/*
 * Tests VcfBuilder and VcfFile end to end: files are written into a temporary directory and read
 * back with bcftools or byte by byte. open_file builds each file with one metadata line, two
 * contigs and one sample. sample_records gives a variant and a reference-only TestRecord that the
 * tests add and then close. The checks cover header order, identical records across plain VCF,
 * BGZF VCF and BCF at one or four threads, the configuration switches, reporting of write
 * failures, refusal of unknown contigs and of adds after closing, and byte equality with output
 * from htslib's bcf_write.
 */
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "meltova-vcf/vcf_builder.hpp"
#include "support/device.hpp"
#include "support/files.hpp"
#include "test_record.hpp"
#include "vcf_test_support.hpp"

namespace meltova::vcf {
namespace {

using vcf_testing::bcftools_view;
using vcf_testing::run_command;
using vcf_testing::TempDir;
using vcf_testing::TestRecord;

const std::vector<sequence::Contig> kContigs = {{"chr1", 1000}, {"chr2", 500}};
const std::vector<sequence::ShortString> kSamples = {"sample"};

// MELTOVA_TRY returns a failed append_metadata at once, and build consumes the builder, so the
// builder is moved.
Result<VcfFile<TestRecord>> open_file(const std::string& path, VcfBuilder::Format format, bool uncompressed,
                                      std::size_t threads = 1) {
    VcfBuilder builder(path, format, uncompressed, threads);
    MELTOVA_TRY(builder.append_metadata("source=meltova"));
    return std::move(builder).build<TestRecord>(kContigs, kSamples);
}

std::vector<TestRecord> sample_records() {
    // The variant's pos 9 is written as POS 10. Its AD has one value for REF and each of the two
    // ALTs, and AF one value per ALT. The GQ Phreds 12.4 and 120.0 appear as 12 and 99 in the
    // output.
    TestRecord variant;
    variant.fixed = VcfFixedFields{"chr1", 9, {"b", "a"}, "A", {"C", "G"}, 44};
    variant.pass = true;
    variant.ad.values = {3, 2, 1};
    variant.dp.value = 6;
    variant.af.values = {0.5, 0.25};
    variant.bq.value = types::RootMeanSquare{30.5};
    variant.flag = true;
    variant.gt.alleles = {GenotypeAllele::unphased(0), GenotypeAllele::phased(1)};
    variant.gq = {Phred{12.4}, Phred{120.0}};
    variant.sample_dp.value = 6;

    TestRecord reference;
    // With no ALT and no QUAL, the reference record shows ALT "." and QUAL 0, and its unset BQ is
    // written as BQ=0.
    reference.fixed = VcfFixedFields{"chr2", 0, {}, "C", {}, std::nullopt};
    reference.ad.values = {7};
    reference.dp.value = 7;
    reference.gt.alleles = {GenotypeAllele::unphased_missing(), GenotypeAllele::unphased_missing()};
    reference.sample_dp.value = 7;
    return {variant, reference};
}

Status write_all(VcfFile<TestRecord>& file, const std::vector<TestRecord>& records) {
    // The first failing add ends the loop with its error. Otherwise close's status is returned, so
    // a failure while flushing at the end reaches the caller.
    for (const TestRecord& record : records) MELTOVA_TRY(file.add(record));
    return file.close();
}

TEST(VcfHeader, ListsFileFormatPassMetadataDefinitionsContigsAndTheSampleInOrder) {
    TempDir dir;
    const std::string path = dir.file("out.vcf");
    auto file = open_file(path, VcfBuilder::Format::Vcf, true);
    ASSERT_TRUE(file.ok()) << file.error().one_line();
    ASSERT_TRUE(file->close().ok());

    // bcftools_view returns an empty list when bcftools fails, so that case shows up as a mismatch
    // rather than a crash.
    const auto header = bcftools_view(path, "-h --no-version");
    const std::vector<std::string> expected = {
        "##fileformat=VCFv4.2",
        "##FILTER=<ID=PASS,Description=\"All filters passed\">",
        "##source=meltova",
        "##INFO=<ID=AD,Number=R,Type=Integer,Description=\"Total read depth for each allele\">",
        "##INFO=<ID=DP,Number=1,Type=Integer,Description=\"Combined depth across samples\">",
        "##INFO=<ID=AF,Number=A,Type=Float,Description=\"Allele frequency for each ALT allele in the same order as "
        "listed (estimated from primary data, not called genotypes)\">",
        "##INFO=<ID=BQ,Number=1,Type=Float,Description=\"RMS base quality\">",
        "##INFO=<ID=FL,Number=0,Type=Flag,Description=\"A flag\">",
        "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">",
        "##FORMAT=<ID=GQ,Number=G,Type=Float,Description=\"Qualities, Phred-scaled\">",
        "##FORMAT=<ID=DP,Number=1,Type=Integer,Description=\"Read depth\">",
        "##contig=<ID=chr1,length=1000>",
        "##contig=<ID=chr2,length=500>",
        "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\tsample",
    };
    EXPECT_EQ(header, expected);
}

TEST(VcfFile, WritesTheSameRecordsAsVcfCompressedVcfAndBcf) {
    TempDir dir;
    const std::vector<TestRecord> records = sample_records();
    const struct {
        const char* name;
        VcfBuilder::Format format;
        bool uncompressed;
        std::size_t threads;
        // indexable marks the BGZF outputs, where bcftools index must succeed; the plain VCF and
        // the uncompressed BCF are not indexed.
        bool indexable;
    } outputs[] = {
        {"out.vcf", VcfBuilder::Format::Vcf, true, 1, false},
        {"out.vcf.gz", VcfBuilder::Format::Vcf, false, 1, true},
        {"threads.vcf.gz", VcfBuilder::Format::Vcf, false, 4, true},
        {"out.bcf", VcfBuilder::Format::Bcf, false, 1, true},
        {"threads.bcf", VcfBuilder::Format::Bcf, false, 4, true},
        {"plain.bcf", VcfBuilder::Format::Bcf, true, 1, false},
    };
    const std::vector<std::string> expected = {
        "chr1\t10\ta;b\tA\tC,G\t44\tPASS\tAD=3,2,1;DP=6;AF=0.5,0.25;BQ=30.5;FL\tGT:GQ:DP\t0|1:12,99:6",
        "chr2\t1\t.\tC\t.\t0\t.\tAD=7;DP=7;BQ=0\tGT:DP\t./.:7",
    };
    for (const auto& output : outputs) {
        const std::string path = dir.file(output.name);
        auto file = open_file(path, output.format, output.uncompressed, output.threads);
        ASSERT_TRUE(file.ok()) << file.error().one_line();
        const Status written = write_all(*file, records);
        ASSERT_TRUE(written.ok()) << written.error().one_line();
        // Every format and thread count must read back as the same two lines.
        EXPECT_EQ(bcftools_view(path, "-H"), expected) << output.name;
        if (output.indexable) {
            EXPECT_EQ(run_command("bcftools index '" + path + "'").status, 0) << output.name;
        }
    }
    // A flag carries no value in the text.
    EXPECT_EQ(run_command("grep -c 'FL=' '" + dir.file("out.vcf") + "'").output, "0\n");
}

TEST(VcfFile, StoresWholePhredValuesAsIntegersInBcf) {
    TempDir dir;
    const std::string path = dir.file("out.bcf");
    auto file = open_file(path, VcfBuilder::Format::Bcf, false);
    ASSERT_TRUE(file.ok());
    ASSERT_TRUE(write_all(*file, sample_records()).ok());
    // The query prints GQ of the record at POS 10 only, which is the variant; its values read back
    // as the integers 12 and 99.
    const auto run = run_command("bcftools query -f '[%GQ]\\n' -i 'POS=10' '" + path + "'");
    EXPECT_EQ(run.output, "12,99\n");
}

TEST(VcfFile, UsesTheConfigurationItIsGiven) {
    TempDir dir;
    const std::string path = dir.file("out.vcf");
    auto file = open_file(path, VcfBuilder::Format::Vcf, true);
    ASSERT_TRUE(file.ok());
    // INFO is on by default. Config{false, true} writes the variant with INFO "." but with its
    // FORMAT values, as the first expected line shows.
    EXPECT_TRUE(file->config().info);
    file->set_config(TestRecord::Config{false, true});
    ASSERT_TRUE(file->add(sample_records().front()).ok());
    // A record without FORMAT values still has the sample's columns.
    file->set_config(TestRecord::Config{true, false});
    ASSERT_TRUE(write_all(*file, {sample_records().back()}).ok());
    EXPECT_EQ(bcftools_view(path, "-H"),
              (std::vector<std::string>{"chr1\t10\ta;b\tA\tC,G\t44\tPASS\t.\tGT:GQ:DP\t0|1:12,99:6",
                                        "chr2\t1\t.\tC\t.\t0\t.\tAD=7;DP=7;BQ=0\t.\t."}));
}

// Writes the sample records to a full device and ends the process: status 0 when the failure was reported as
// expected. Run in a child process: htslib 1.16 leaks its BGZF stream when the final flush fails.
[[noreturn]] void write_to_full_disk(const std::string& full, VcfBuilder::Format format, bool uncompressed) {
    auto file = open_file(full, format, uncompressed);
    // The failure may already come when the header is written during build; both that path and a
    // failed close count as reported, but only with these exact messages.
    if (!file.ok()) std::_Exit(file.error().message() == "Failed to write the VCF header to `" + full + "`" ? 0 : 1);
    const Status written = write_all(*file, sample_records());
    // The close error must carry both the file message and the operating system's ENOSPC text
    // (error 28).
    const bool reported = !written.ok() && written.error().message() == "Failed to close VCF file `" + full + "`" &&
                          written.error().root_cause() == "No space left on device (os error 28)";
    // std::_Exit ends the child at once, without atexit handlers or static destructors.
    std::_Exit(reported ? 0 : 1);
}

TEST(VcfFile, ReportsAnOutputThatCannotBeCompletelyWritten) {
    const test_support::Device full(test_support::DeviceKind::Full);
    SKIP_WITHOUT_DEVICE(full);
    // EXPECT_EXIT runs each call in a child process and passes only on exit status 0, for plain
    // VCF, BGZF VCF and BCF in turn.
    EXPECT_EXIT(write_to_full_disk(full.path(), VcfBuilder::Format::Vcf, true), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(write_to_full_disk(full.path(), VcfBuilder::Format::Vcf, false), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(write_to_full_disk(full.path(), VcfBuilder::Format::Bcf, false), ::testing::ExitedWithCode(0), "");
}

TEST(VcfFile, RefusesRecordsAfterClosingAndRecordsOnUnknownContigs) {
    TempDir dir;
    auto file = open_file(dir.file("out.vcf"), VcfBuilder::Format::Vcf, true);
    ASSERT_TRUE(file.ok());

    TestRecord unknown = sample_records().front();
    unknown.fixed.chrom = "chrX";
    const Status refused = file->add(unknown);
    ASSERT_FALSE(refused.ok());
    // An unknown contig fails with a two-level chain plus one extra section for the maintainer.
    EXPECT_EQ(refused.error().chain(),
              (std::vector<std::string>{"Failed to write record", "Failed to find chromosome chrX"}));
    ASSERT_EQ(refused.error().sections().size(), 1u);
    EXPECT_EQ(refused.error().sections()[0].text,
              "Program error: All chromosomes need to be registered in header `##contig`");

    ASSERT_TRUE(file->close().ok());
    // A second close also succeeds, while an add after closing is refused.
    EXPECT_TRUE(file->close().ok());
    const Status late = file->add(sample_records().front());
    ASSERT_FALSE(late.ok());
    EXPECT_EQ(late.error().message(), "Failed to write record to VCF file");
}

TEST(VcfBuilder, ReportsUncreatableFilesAndUnusableNames) {
    auto missing_dir = open_file("/nonexistent-directory/out.vcf", VcfBuilder::Format::Vcf, true);
    ASSERT_FALSE(missing_dir.ok());
    EXPECT_EQ(missing_dir.error().message(), "Failed to create VCF writer for `/nonexistent-directory/out.vcf`");

    TempDir dir;
    // The contig name is five bytes with an embedded NUL, which the builder refuses before the
    // file is created, as the exists check shows.
    const std::vector<sequence::Contig> nul_contig = {{std::string_view("chr\0x", 5), 10}};
    auto contig =
        VcfBuilder(dir.file("c.vcf"), VcfBuilder::Format::Vcf, true, 1).build<TestRecord>(nul_contig, kSamples);
    ASSERT_FALSE(contig.ok());
    EXPECT_EQ(contig.error().message().rfind("Failed to add contig `chr", 0), 0u);
    EXPECT_FALSE(std::filesystem::exists(dir.file("c.vcf")));

    // The same sample name given twice is refused when added to the header.
    const std::vector<sequence::ShortString> twice = {"sample", "sample"};
    auto samples = VcfBuilder(dir.file("s.vcf"), VcfBuilder::Format::Vcf, true, 1).build<TestRecord>(kContigs, twice);
    ASSERT_FALSE(samples.ok());
    EXPECT_EQ(samples.error().message(), "Failed to add sample `sample` to header");

    VcfBuilder builder(dir.file("m.vcf"), VcfBuilder::Format::Vcf, true, 1);
    // Metadata with an embedded NUL is refused as well.
    EXPECT_FALSE(builder.append_metadata(std::string_view("a\0b", 3)).ok());
}

}  // namespace
}  // namespace meltova::vcf

namespace meltova::vcf {
namespace {

struct BytesCase {
    const char* name;
    VcfBuilder::Format format;
    bool uncompressed;
    const char* mode;  // htslib's own open mode for the same output
};

// Each BytesCase runs AreWhatHtslibWrites once, with the format, compression and matching htslib
// mode it names.
class RecordBytes : public testing::TestWithParam<BytesCase> {};

// Enough records, of varying length, for several BGZF blocks: lines that do not fit in a block's rest.
std::vector<TestRecord> many_records() {
    // 4000 records alternate between the variant and the reference record. For example, i = 4
    // gives the variant at pos 2 with ID "xxxxx", and i = 5 gives the reference at pos 5 with ID
    // "xxxxxx".
    std::vector<TestRecord> records;
    const std::vector<TestRecord> pair = sample_records();
    for (std::int64_t i = 0; i < 4000; ++i) {
        TestRecord record = pair[static_cast<std::size_t>(i % 2)];
        record.fixed.pos = i % 2 == 0 ? i / 2 : i % 400;
        // ID lengths cycle from 1 to 97, so record lengths vary and lines fall across block
        // boundaries at different offsets.
        record.fixed.ids = {std::string(static_cast<std::size_t>(1 + i % 97), 'x')};
        records.push_back(std::move(record));
    }
    return records;
}

// A file written by `VcfFile::add`, one written from bytes encoded apart, and one written by htslib's `bcf_write`
// from the same lines hold the same bytes.
TEST_P(RecordBytes, AreWhatHtslibWrites) {
    TempDir dir;
    const std::vector<TestRecord> records = many_records();
    const std::string added = dir.file(std::string("added.") + GetParam().name);
    const std::string encoded = dir.file(std::string("encoded.") + GetParam().name);
    const std::string htslib = dir.file(std::string("htslib.") + GetParam().name);

    auto file = open_file(added, GetParam().format, GetParam().uncompressed);
    ASSERT_TRUE(file.ok());
    // The header is copied before the records are written and the file closed, so the htslib file
    // below gets the same header.
    hts::BcfHdrPtr header(bcf_hdr_dup(file->header()));
    ASSERT_TRUE(write_all(*file, records).ok());

    {
        // The second file is written from bytes that encoder() produces for each record and that
        // add_encoded appends, with the same metadata, contigs and sample as open_file.
        VcfBuilder builder(encoded, GetParam().format, GetParam().uncompressed, 1);
        ASSERT_TRUE(builder.append_metadata("source=meltova").ok());
        auto apart = std::move(builder).build<TestRecord>(kContigs, kSamples);
        ASSERT_TRUE(apart.ok());
        auto encoder = apart->encoder();
        ASSERT_TRUE(encoder.ok());
        std::string bytes;
        for (const TestRecord& record : records) {
            // The buffer is emptied before each record, so each add_encoded call is given one
            // record's bytes.
            bytes.clear();
            ASSERT_TRUE(encoder->encode(record, bytes).ok());
            ASSERT_TRUE(apart->add_encoded(bytes).ok());
        }
        ASSERT_TRUE(apart->close().ok());
    }

    // The reference file is written by htslib itself in the mode of this case, from each record's
    // default-configuration line.
    hts::HtsFilePtr out(hts_open(htslib.c_str(), GetParam().mode));
    ASSERT_TRUE(out);
    ASSERT_EQ(bcf_hdr_write(out.get(), header.get()), 0);
    BcfLine line(header.get());
    hts::Bcf1Ptr record(bcf_init());
    for (const TestRecord& each : records) {
        line.clear();
        ASSERT_TRUE(each.write(line, TestRecord::Config{}).ok());
        line.install(record.get());
        ASSERT_EQ(bcf_write(out.get(), header.get(), record.get()), 0);
    }
    // release hands the handle to hts_close so it is closed once, and the result is checked
    // because closing writes out the last buffered data.
    ASSERT_EQ(hts_close(out.release()), 0);

    const std::string expected = test_support::read_file(htslib);
    if (GetParam().uncompressed) {
        // This size check runs only for the uncompressed case, where the text must exceed three
        // 65536-byte BGZF blocks for the comparison to span several blocks.
        EXPECT_GT(expected.size(), std::size_t{3} * 65536);  // the text of many blocks
    }
    // EXPECT_TRUE on == reports a mismatch without printing the files' whole contents.
    EXPECT_TRUE(test_support::read_file(added) == expected);
    EXPECT_TRUE(test_support::read_file(encoded) == expected);
}

// The param's name is the suffix of each test's name and of its file names.
INSTANTIATE_TEST_SUITE_P(VcfFile, RecordBytes,
                         testing::Values(BytesCase{"vcf", VcfBuilder::Format::Vcf, true, "w"},
                                         BytesCase{"vcf_gz", VcfBuilder::Format::Vcf, false, "wz"},
                                         BytesCase{"bcf", VcfBuilder::Format::Bcf, false, "wb"}),
                         [](const testing::TestParamInfo<BytesCase>& info) { return info.param.name; });

}  // namespace
}  // namespace meltova::vcf
