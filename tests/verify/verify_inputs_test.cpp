// The loaders of verify: which records give variant keys and betas, whole files and regions, and their failures.
#include <cmath>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "support/command.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "vcf_fixtures.hpp"
#include "verify/loaders.hpp"
#include "verify/vcf_records.hpp"

#ifdef __SANITIZE_ADDRESS__
// htslib's decompression threads leak a few bytes now and then when they meet a damaged block, which the reading tests
// here feed them on purpose.
extern "C" const char* __lsan_default_suppressions() { return "leak:libhts.so\n"; }
#endif

namespace meltova::verify {
namespace {

using types::Base;
using verify_test::record;

// Keys hold 0-based positions, so the tests pass one less than the record's POS, for example POS
// 10 as 9.
FullPositionKey key(const char* chrom, std::int64_t pos, Base ref, Base alt) { return {chrom, pos, ref, alt}; }

// Loads the whole file, since no region is given. A failed load is reported and gives an empty
// map, so the caller's comparison fails too. The map holds values, so it outlives the removed
// temporary directory.
VariantMap variants_of(const std::string& records, bool without_flags = false) {
    test_support::TempDir dir;
    verify_test::write_vcf(dir.file("in.vcf"), records, without_flags);
    auto loaded = load_variants(dir.file("in.vcf").string(), {}, 1);
    EXPECT_TRUE(loaded.ok()) << loaded.error().one_line();
    return loaded.ok() ? std::move(loaded).value() : VariantMap{};
}

// The region options' values of `texts`.
std::vector<types::RegionText> regions_of(const std::vector<std::string>& texts) {
    std::vector<types::RegionText> regions;
    for (const std::string& text : texts)
        regions.push_back(std::get<types::RegionText>(types::RegionText::parse(text, "--region <REGIONS>")));
    return regions;
}

// With no regions the whole file is read.
BetaList betas_of(const std::string& path, const std::vector<types::RegionText>& regions = {}) {
    auto loaded = load_betas(path, regions, 1);
    EXPECT_TRUE(loaded.ok()) << loaded.error().one_line();
    return loaded.ok() ? std::move(loaded).value() : BetaList{};
}

TEST(VariantLoading, KeepsPassingSingleBaseAllelesWithTheirCategory) {
    struct Case {
        std::string line;
        VariantMap expected;
    };
    // Each case is one file. FILTER `.` and `PASS;lowDp` pass, while `lowDp` alone gives nothing.
    // Each single-base ALT gets its own key, while `AT`, `N` and `*` are skipped. A REF of `AC` or
    // `N` gives nothing, and lowercase bases are read as upper case. CPG gives CpG, and CPGnovo
    // gives DeNovo with or without CPG, also when a later record repeats the key with CPGnovo.
    const std::vector<Case> cases = {
        {record("chr1", 10, "A", "G", "."), {{key("chr1", 9, Base::A, Base::G), VariantCategory::Other}}},
        {record("chr1", 10, "A", "G", "PASS;lowDp"), {{key("chr1", 9, Base::A, Base::G), VariantCategory::Other}}},
        {record("chr1", 10, "A", "G", "lowDp"), {}},
        {record("chr1", 10, "A", "G,T", "PASS", "CPG"),
         {{key("chr1", 9, Base::A, Base::G), VariantCategory::CpG},
          {key("chr1", 9, Base::A, Base::T), VariantCategory::CpG}}},
        {record("chr1", 10, "A", "AT,G"), {{key("chr1", 9, Base::A, Base::G), VariantCategory::Other}}},
        {record("chr1", 10, "AC", "A"), {}},
        {record("chr1", 10, "A", "N,*,C"), {{key("chr1", 9, Base::A, Base::C), VariantCategory::Other}}},
        {record("chr1", 10, "N", "C"), {}},
        {record("chr2", 10, "a", "g", "PASS", "CPG;CPGnovo"),
         {{key("chr2", 9, Base::A, Base::G), VariantCategory::DeNovo}}},
        {record("chr1", 10, "C", "T", "PASS", "CPG") + record("chr1", 10, "C", "T", "PASS", "CPGnovo"),
         {{key("chr1", 9, Base::C, Base::T), VariantCategory::DeNovo}}},
    };
    // The failure message shows the record line that went wrong.
    for (const Case& c : cases) EXPECT_EQ(variants_of(c.line), c.expected) << c.line;
}

TEST(VariantLoading, UndefinedFlagsCountAsUnsetAndAHeaderWithoutPassPassesNothing) {
    // The header declares neither flag, and INFO is `.`, so the variant counts as Other.
    EXPECT_EQ(variants_of(record("chr1", 5, "C", "T", "PASS", "."), true),
              (VariantMap{{key("chr1", 4, Base::C, Base::T), VariantCategory::Other}}));
    test_support::TempDir dir;
    // This header has no FILTER declaration and no sample columns, and the record's FILTER is `.`.
    test_support::write_file(dir.file("in.vcf"),
                             "##fileformat=VCFv4.2\n##contig=<ID=chr1>\n#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\n"
                             "chr1\t5\t.\tC\tT\t.\t.\t.\n");
    // htslib declares PASS in every header it reads, so a record without FILTER still passes.
    auto loaded = load_variants(dir.file("in.vcf").string(), {}, 4);
    ASSERT_TRUE(loaded.ok()) << loaded.error().one_line();
    // The single C>T allele is kept.
    EXPECT_EQ(loaded->size(), 1u);
}

// `call` writes methylation evidence as PASS records with ALT T or A and GT 0/0: only the alleles a called genotype
// holds are variants; without a GT, or with a missing allele in it, every ALT counts.
TEST(VariantLoading, CountsOnlyTheAllelesACalledGenotypeHolds) {
    std::string header = verify_test::vcf_header();
    // GT must be declared before the `#CHROM` line, so it is inserted just ahead of it.
    header.insert(header.find("#CHROM"), "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">\n");
    // Every line has REF C at POS 10, INFO `.` and a GT:M5mC sample, so all kept keys are Other.
    const auto line = [](const char* alt, const char* gt) {
        return fmt::format("chr1\t10\t.\tC\t{}\t.\tPASS\t.\tGT:M5mC\t{}:0.5\n", alt, gt);
    };
    const FullPositionKey g = key("chr1", 9, Base::C, Base::G);
    const FullPositionKey t = key("chr1", 9, Base::C, Base::T);
    struct Case {
        std::string line;
        std::vector<FullPositionKey> expected;
    };
    // `0/0` keeps nothing. `0|2` keeps only allele 2 (T), and haploid `1` keeps only G. `./.`,
    // `./1` and a bare `.` have a missing allele, and a line without GT has no genotype; each of
    // these keeps every ALT, so `./1` gives G and T although only 1 is called.
    const std::vector<Case> cases = {
        {line("T", "0/0"), {}},       {line("G", "0/1"), {g}}, {line("G,T", "1/2"), {g, t}},
        {line("G,T", "0|2"), {t}},    {line("G,T", "1"), {g}}, {line("G,T", "./."), {g, t}},
        {line("G,T", "./1"), {g, t}}, {line("G", "."), {g}},   {"chr1\t10\t.\tC\tG,T\t.\tPASS\t.\tM5mC\t0.5\n", {g, t}},
    };
    for (const Case& c : cases) {
        test_support::TempDir dir;
        test_support::write_file(dir.file("in.vcf"), header + c.line);
        // The BCF form stores the genotype in binary, as `call` writes it; plain gzip is read whole as well.
        const std::filesystem::path bcf =
            verify_test::compress_and_index(dir.file("in.vcf"), verify_test::Indexed::BcfCsi);
        // Plain gzip, not bgzip, so this form cannot be indexed and is only read whole.
        ASSERT_EQ(test_support::run_command("gzip -c '" + dir.file("in.vcf").string() + "' > '" +
                                            dir.file("gzip.vcf.gz").string() + "'")
                      .status,
                  0);
        VariantMap expected;
        for (const FullPositionKey& k : c.expected) expected.emplace(k, VariantCategory::Other);
        // The plain, BCF and gzip forms of one case must give the same map.
        for (const std::filesystem::path& path : {dir.file("in.vcf"), bcf, dir.file("gzip.vcf.gz")}) {
            auto loaded = load_variants(path.string(), {}, 1);
            ASSERT_TRUE(loaded.ok()) << loaded.error().one_line();
            EXPECT_EQ(*loaded, expected) << path << ": " << c.line;
        }
    }
    // A sites-only file has no genotype: every ALT counts.
    test_support::TempDir dir;
    test_support::write_file(dir.file("sites.vcf"),
                             "##fileformat=VCFv4.2\n##contig=<ID=chr1>\n"
                             "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\n"
                             "chr1\t10\t.\tC\tG,T\t.\tPASS\t.\n");
    auto sites = load_variants(dir.file("sites.vcf").string(), {}, 1);
    ASSERT_TRUE(sites.ok()) << sites.error().one_line();
    // Both ALTs, G and T, are kept.
    EXPECT_EQ(sites->size(), 2u);
}

TEST(BetaLoading, TakesTheFirstFiniteValueOfTheFirstSample) {
    struct Case {
        std::string line;
        std::optional<BetaRecord> expected;
    };
    // Position 3 reads as 2. The record's filter does not drop a beta: `lowDp` and `.` records
    // still give one. Of `0.75,0.5` the first value, 0.75, is taken. A missing value, `nan`, `inf`
    // or `-inf` gives no record at all.
    const std::vector<Case> cases = {
        {record("chr1", 3, "C", ".", "PASS", "CPG", "0.25"), BetaRecord{"chr1", 2, 0.25, true, false, false}},
        {record("chr1", 3, "C", "T", "PASS", "CPGnovo", "0.75,0.5"), BetaRecord{"chr1", 2, 0.75, false, true, true}},
        {record("chr1", 3, "C", "T", "lowDp", "CPG", "0"), BetaRecord{"chr1", 2, 0.0, true, false, false}},
        {record("chr1", 3, "C", "T", ".", ".", "1"), BetaRecord{"chr1", 2, 1.0, false, false, true}},
        {record("chr1", 3, "C", "T", "PASS", "CPG", "."), std::nullopt},
        {record("chr1", 3, "C", "T", "PASS", "CPG", "nan"), std::nullopt},
        {record("chr1", 3, "C", "T", "PASS", "CPG", "inf"), std::nullopt},
        {record("chr1", 3, "C", "T", "PASS", "CPG", "-inf"), std::nullopt},
    };
    for (const Case& c : cases) {
        test_support::TempDir dir;
        verify_test::write_vcf(dir.file("in.vcf"), c.line);
        const BetaList betas = betas_of(dir.file("in.vcf").string());
        // A case without an expected record requires an empty list.
        if (!c.expected) {
            EXPECT_TRUE(betas.empty()) << c.line;
            continue;
        }
        ASSERT_EQ(betas.size(), 1u) << c.line;
        const BetaRecord& got = betas[0];
        EXPECT_EQ(got.chrom, c.expected->chrom);
        EXPECT_EQ(got.pos, c.expected->pos);
        EXPECT_EQ(got.beta, c.expected->beta) << c.line;
        EXPECT_EQ(got.cpg, c.expected->cpg) << c.line;
        EXPECT_EQ(got.cpg_novo, c.expected->cpg_novo) << c.line;
        EXPECT_EQ(got.variant, c.expected->variant) << c.line;
    }
}

class RegionLoading : public ::testing::Test {
  protected:
    RegionLoading() {
        std::string records;
        // chr1 records sit just outside and on the bounds used below: 99 and 201 around 100 and
        // 200, and 150 between.
        for (int pos : {99, 100, 150, 200, 201}) records += record("chr1", pos, "C", "T", "PASS", "CPG", "0.5");
        records += record("chr2", 100, "C", "T", "PASS", "CPG", "0.5");
        verify_test::write_vcf(dir.file("in.vcf"), records);
        // chr2 is declared but has no record here.
        verify_test::write_vcf(dir.file("chr1.vcf"), records.substr(0, records.rfind("chr2")));
    }
    // The 1-based positions the regions give, in reading order.
    std::vector<std::int64_t> positions(const std::filesystem::path& path, const std::vector<std::string>& regions) {
        std::vector<std::int64_t> out;
        // Adds 1 to the loaded 0-based position, so the expectations read as the typed 1-based
        // positions.
        for (const BetaRecord& beta : betas_of(path.string(), regions_of(regions))) out.push_back(beta.pos + 1);
        return out;
    }

    test_support::TempDir dir;
};

TEST_F(RegionLoading, ReadsTheTypedBoundsAsOneBasedAndInclusive) {
    // Each index kind is made from the same plain file and must give the same answers.
    for (const auto index : {verify_test::Indexed::Csi, verify_test::Indexed::Tbi, verify_test::Indexed::BcfCsi}) {
        const auto path = verify_test::compress_and_index(dir.file("in.vcf"), index);
        // Both bounds are inclusive, so 99 and 201 fall outside.
        EXPECT_EQ(positions(path, {"chr1:100-200"}), (std::vector<std::int64_t>{100, 150, 200}));
        // A single position reads from there to the contig's end: 150, 200 and 201.
        EXPECT_EQ(positions(path, {"chr1:150"}), (std::vector<std::int64_t>{150, 200, 201}));
        // Results follow the order of the regions, so chr2's 100 comes before chr1's 201.
        EXPECT_EQ(positions(path, {"chr2", "chr1:201-300"}), (std::vector<std::int64_t>{100, 201}));
        // A region given twice is read twice; the variant set does not change.
        EXPECT_EQ(positions(path, {"chr1:100-100", "chr1:100-100"}), (std::vector<std::int64_t>{100, 100}));
        auto variants = load_variants(path.string(), regions_of({"chr1:100-100", "chr1:100-100"}), 2);
        ASSERT_TRUE(variants.ok()) << variants.error().one_line();
        // Two reads of the same record give one key, since the map holds each key once; INFO CPG
        // makes it CpG.
        EXPECT_EQ(*variants, (VariantMap{{key("chr1", 99, Base::C, Base::T), VariantCategory::CpG}}));
        const auto chr1_only = verify_test::compress_and_index(dir.file("chr1.vcf"), index);
        // chr2 is declared but holds no records in this file, so only chr1:200 contributes 200 and
        // 201.
        EXPECT_EQ(positions(chr1_only, {"chr2", "chr1:200"}), (std::vector<std::int64_t>{200, 201}));
        // The next kind of file must not meet this one's index: a stale .csi beside a new .vcf.gz points into the
        // wrong blocks once bcftools's header date has moved on.
        for (const auto& file : {path, chr1_only}) {
            // The empty suffix removes the data file itself. Removing a path that does not exist
            // returns false without an error, so both index suffixes can be tried.
            for (const char* suffix : {"", ".csi", ".tbi"}) std::filesystem::remove(file.string() + suffix);
        }
    }
}

TEST_F(RegionLoading, FailsWithTheFileNamedInTheReport) {
    const auto indexed = verify_test::compress_and_index(dir.file("in.vcf"), verify_test::Indexed::Csi);
    const std::string plain = dir.file("in.vcf").string();
    // A plain VCF cannot be read by region, whatever index lies beside it; neither can a BCF with a tabix index.
    test_support::write_file(plain + ".tbi", "not an index");
    const auto bcf = verify_test::compress_and_index(dir.file("in.vcf"), verify_test::Indexed::BcfCsi);
    // The BCF keeps an index only under the `.tbi` name, so the BCF case below looks for `.csi`
    // and finds none.
    std::filesystem::rename(bcf.string() + ".csi", bcf.string() + ".tbi");
    const std::string missing = dir.file("missing.vcf").string();
    const std::string folder = dir.path().string();
    const std::string gzip = dir.file("gzip.vcf.gz").string();
    ASSERT_EQ(test_support::run_command("gzip -c '" + plain + "' > '" + gzip + "'").status, 0);
    struct Case {
        std::string path;
        std::vector<std::string> regions;
        std::string message;
    };
    // Each path and region list must fail with exactly this one-line report. A missing file fails
    // the same way with or without regions. A folder or an index fails on opening. Plain gzip
    // cannot be indexed, and the report gives a bgzip command. A plain VCF and the BCF lack a CSI
    // index. An undeclared contig or an unreadable region string fails too, and each report names
    // the file.
    const std::vector<Case> cases = {
        {missing, {}, "VCF file `" + missing + "` not found"},
        {missing, {"chr1:1-2"}, "VCF file `" + missing + "` not found"},
        {folder, {}, "Failed to open VCF: " + folder + ": it is a folder, not a VCF or BCF file"},
        {indexed.string() + ".csi",
         {},
         "Failed to open VCF: " + indexed.string() + ".csi: it is a CSI index (.csi), not a VCF or BCF file"},
        {gzip,
         {"chr1:1-2"},
         "Failed to open indexed VCF: " + gzip +
             ": it is a gzip-compressed VCF file, which cannot be indexed: recompress it with `zcat \"" + gzip +
             "\" | bgzip > \"" + dir.file("gzip.vcf.bgz").string() + "\"`"},
        {plain, {"chr1:1-2"}, "VCF index not found: `" + plain + ".csi`. Create with `bcftools index " + plain + "`"},
        {bcf.string(),
         {"chr1:1-2"},
         "VCF index not found: `" + bcf.string() + ".csi`. Create with `bcftools index " + bcf.string() + "`"},
        {indexed.string(),
         {"chr1:1-2", "chrX"},
         "Chromosome `chrX` not found in VCF: the header of " + indexed.string() + " declares no contig `chrX`"},
        {indexed.string(),
         {"chr1:0"},
         "Failed to read region `chr1:0` of " + indexed.string() +
             ": invalid value 'chr1:0' for '--region <REGIONS>': Invalid region string:\nchr1:0\n    ^\n"},
    };
    for (const Case& c : cases) {
        auto loaded = load_variants(c.path, regions_of(c.regions), 1);
        ASSERT_FALSE(loaded.ok()) << c.message;
        EXPECT_EQ(loaded.error().one_line(), c.message);
    }
}

TEST(RecordReading, EndsAtARecordThatCannotBeRead) {
    test_support::TempDir dir;
    std::string records;
    // Positions `pos / 3 + 1` run from 1 to 1001, with up to three records at each.
    for (int pos = 1; pos <= 3000; ++pos) records += record("chr1", pos / 3 + 1, "C", "T", "PASS", "CPG", "0.5");
    verify_test::write_vcf(dir.file("in.vcf"), records);
    const auto bcf = verify_test::compress_and_index(dir.file("in.vcf"), verify_test::Indexed::BcfCsi);
    // Cut the file inside its compressed records: the missing end-of-file block fails the file before any record.
    const std::string bytes = test_support::read_file(bcf);
    // Keeps the first two thirds of the BCF's bytes.
    test_support::write_file(dir.file("cut.bcf"), std::string_view(bytes).substr(0, bytes.size() * 2 / 3));
    int visited = 0;
    const Status status =
        read_vcf_records(dir.file("cut.bcf").string(), {}, 2, BCF_UN_STR, [&](bcf1_t*, HeaderFields&) { ++visited; });
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().chain().front(), "Failed to open VCF: " + dir.file("cut.bcf").string());
    // No record reaches the callback, since opening already fails.
    EXPECT_EQ(visited, 0);
}

TEST(RecordReading, TakesADashAsAFileName) {
    test_support::TempDir dir;
    // A file named `-` in the temporary directory, so the name is resolved against the working
    // directory.
    verify_test::write_vcf(dir.file("-"), record("chr1", 7, "G", "A"));
    // Entering the directory lets the relative name `-` resolve to that file.
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    auto loaded = load_variants("-", {}, 1);
    // The working directory is restored before any assertion can stop the test, so that no later
    // test runs inside the temporary directory that is about to be removed.
    ASSERT_EQ(::chdir("/"), 0);
    ASSERT_TRUE(loaded.ok()) << loaded.error().one_line();
    EXPECT_EQ(loaded->size(), 1u);
}

}  // namespace
}  // namespace meltova::verify
