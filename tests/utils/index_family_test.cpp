#include "utils/index_family.hpp"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <htslib/bgzf.h>
#include <htslib/hts.h>
#include <htslib/hts_log.h>
#include <htslib/sam.h>
#include <htslib/tbx.h>
#include <htslib/vcf.h>

#include "support/command.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "utils/hts_handles.hpp"

namespace meltova {
namespace {

using test_support::TempDir;

// Whether htslib's own lookup, as samtools, bcftools and tabix call it, finds an index for `data`.
using Lookup = std::function<bool(const std::string& data)>;

bool found_by_sam(const std::string& data) {
    const hts::HtsFilePtr file(hts_open(data.c_str(), "r"));
    return file && hts::HtsIdxPtr(sam_index_load3(file.get(), data.c_str(), nullptr, HTS_IDX_SILENT_FAIL));
}

bool found_by_tabix(const std::string& data) {
    return hts::TbxPtr(tbx_index_load3(data.c_str(), nullptr, HTS_IDX_SILENT_FAIL)) != nullptr;
}

bool found_by_bcf(const std::string& data) {
    return hts::HtsIdxPtr(bcf_index_load3(data.c_str(), nullptr, HTS_IDX_SILENT_FAIL)) != nullptr;
}

// Whether htslib finds the block index of the BGZF file `data`, as `bgzip -b` looks for it.
bool found_by_bgzf(const std::string& data) {
    const hts::BgzfPtr file(bgzf_open(data.c_str(), "r"));
    return file && bgzf_index_load(file.get(), data.c_str(), ".gzi") == 0;
}

// A data file made by the tools from small text, the index they build for it and the names around it.
struct Kind {
    std::string label;
    std::string data;  // relative to the folder
    IndexFamily family;
    std::string make;  // writes `{d}` and one index of it to `{i}`
    Lookup lookup;
    std::vector<std::string> listed;       // the names expected from `index_paths`, in htslib's order
    std::vector<std::string> near_misses;  // names that look like an index of the data but are not one
};

std::vector<Kind> kinds() {
    const std::string bam = "samtools view -b -o {d} x.sam && samtools index -o {i} {d}";
    return {
        {"Bam",
         "x.bam",
         IndexFamily::Bam,
         bam,
         found_by_sam,
         {"x.bam.csi", "x.csi", "x.bam.bai", "x.bai", "x.bam.gzi"},
         {"x.bam.tbi", "x.tbi", "x.bam.crai", "x.crai", "x.bam.bam.bai", "x.gzi"}},
        {"Cram",
         "x.cram",
         IndexFamily::Cram,
         "samtools view -C -T ref.fa -o {d} x.sam && samtools index -o {i} {d}",
         found_by_sam,
         {"x.cram.csi", "x.csi", "x.cram.crai", "x.crai"},
         {"x.cram.bai", "x.bai", "x.cram.tbi"}},
        {"VcfGz",
         "x.vcf.gz",
         IndexFamily::Tabix,
         "bgzip -c x.vcf > {d} && tabix -p vcf {d} && mv {d}.tbi {i}",
         found_by_tabix,
         {"x.vcf.gz.csi", "x.vcf.csi", "x.vcf.gz.tbi", "x.vcf.tbi", "x.vcf.gz.gzi"},
         {"x.gz.csi", "x.csi", "x.gz.tbi", "x.tbi", "x.vcf.gz.bai", "x.vcf.bai", "x.vcf.gzi"}},
        {"Bcf",
         "x.bcf",
         IndexFamily::Bcf,
         "bcftools view -Ob -o {d} x.vcf && bcftools index -o {i} {d}",
         found_by_bcf,
         {"x.bcf.csi", "x.csi", "x.bcf.gzi"},
         {"x.bcf.tbi", "x.tbi", "x.bcf.bai", "x.bai", "x.gzi"}},
        {"BedGz",
         "x.bed.gz",
         IndexFamily::Tabix,
         "bgzip -c x.bed > {d} && tabix -p bed {d} && mv {d}.tbi {i}",
         found_by_tabix,
         {"x.bed.gz.csi", "x.bed.csi", "x.bed.gz.tbi", "x.bed.tbi", "x.bed.gz.gzi"},
         {"x.gz.csi", "x.gz.tbi", "x.tbi", "x.bed.gz.bai", "x.bed.gzi"}},
        // No extension: htslib cuts the path at its last dot, here in the folder's name.
        {"BamWithoutExtensionInADottedFolder",
         "run.1/x",
         IndexFamily::Bam,
         bam,
         found_by_sam,
         {"run.1/x.csi", "run.csi", "run.1/x.bai", "run.bai", "run.1/x.gzi"},
         {"run.1/x.tbi", "run.1.csi", "run.1/run.csi"}},
        // A hidden name: the dot that starts it is cut when a folder comes before it.
        {"HiddenBam",
         ".bam",
         IndexFamily::Bam,
         bam,
         found_by_sam,
         {".bam.csi", ".csi", ".bam.bai", ".bai", ".bam.gzi"},
         {".bam.tbi"}},
    };
}

// Silences htslib's log for the scope: a lookup that finds nothing says so at ERROR for CRAM.
class QuietHtslib {
  public:
    QuietHtslib() : level_(hts_get_log_level()) { hts_set_log_level(HTS_LOG_OFF); }
    ~QuietHtslib() { hts_set_log_level(level_); }
    QuietHtslib(const QuietHtslib&) = delete;
    QuietHtslib& operator=(const QuietHtslib&) = delete;

  private:
    htsLogLevel level_;
};

void PrintTo(const Kind& kind, std::ostream* out) { *out << kind.data; }

class IndexPaths : public ::testing::TestWithParam<Kind> {};

// The names of the list are where htslib finds a lone index, in the order it tries them, and a near miss is neither
// found nor listed.
TEST_P(IndexPaths, AreTheNamesUnderWhichHtslibFindsAnIndex) {
    const Kind& kind = GetParam();
    const TempDir dir;
    test_support::write_file(dir.file("ref.fa"), ">chr1\n" + std::string(60, 'A') + "\n");
    test_support::write_file(dir.file("x.sam"),
                             "@HD\tVN:1.6\tSO:coordinate\n@SQ\tSN:chr1\tLN:60\n"
                             "r1\t0\tchr1\t5\t60\t10M\t*\t0\t0\tAAAAAAAAAA\t*\n");
    test_support::write_file(dir.file("x.vcf"),
                             "##fileformat=VCFv4.2\n##contig=<ID=chr1,length=60>\n"
                             "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\nchr1\t5\t.\tA\tC\t.\t.\t.\n");
    test_support::write_file(dir.file("x.bed"), "chr1\t4\t5\n");
    std::filesystem::create_directory(dir.file("run.1"));
    const std::string index = dir.file("made-index").string();
    const std::string data = dir.file(kind.data).string();
    const auto made = test_support::run_command(
        "cd '" + dir.path().string() + "' && " +
            fmt::format(fmt::runtime(kind.make), fmt::arg("d", "'" + data + "'"), fmt::arg("i", "'" + index + "'")),
        test_support::StandardError::Capture);
    ASSERT_EQ(made.status, 0) << made.output;
    const std::string content = test_support::read_file(index);
    std::filesystem::remove(index);

    std::vector<std::string> expected;
    for (const std::string& name : kind.listed) expected.push_back(dir.file(name).string());
    const std::vector<std::string> listed = index_paths(data, kind.family);
    EXPECT_EQ(listed, expected);

    const QuietHtslib quiet;
    // A BGZF file's block index comes last, where htslib reads the one `bgzip -r` writes.
    std::vector<std::string> indexes = listed;
    if (!indexes.empty() && indexes.back().ends_with(".gzi")) {
        EXPECT_EQ(indexes.back(), data + ".gzi");
        EXPECT_FALSE(found_by_bgzf(data));
        ASSERT_EQ(test_support::run_command("bgzip -r '" + data + "'").status, 0);
        EXPECT_TRUE(found_by_bgzf(data));
        std::filesystem::remove(indexes.back());
        indexes.pop_back();
    }
    EXPECT_FALSE(kind.lookup(data)) << "an index is found where none is";
    for (std::size_t at = 0; at < indexes.size(); ++at) {
        test_support::write_file(indexes[at], content);
        EXPECT_TRUE(kind.lookup(data)) << indexes[at];
        // A damaged index under each earlier name is read first, and the lookup fails.
        for (std::size_t before = 0; before < at; ++before) {
            test_support::write_file(indexes[before], "damaged");
            EXPECT_FALSE(kind.lookup(data)) << indexes[before] << " is tried after " << indexes[at];
            std::filesystem::remove(indexes[before]);
        }
        std::filesystem::remove(indexes[at]);
    }
    for (const std::string& name : kind.near_misses) {
        const std::string path = dir.file(name).string();
        if (name.ends_with(".gzi")) {
            ASSERT_EQ(test_support::run_command("bgzip -r '" + data + "' && mv '" + data + ".gzi' '" + path + "'").status,
                      0);
            EXPECT_FALSE(found_by_bgzf(data)) << name;
        } else {
            test_support::write_file(path, content);
        }
        EXPECT_FALSE(kind.lookup(data)) << name;
        EXPECT_EQ(std::find(listed.begin(), listed.end(), path), listed.end()) << name;
        std::filesystem::remove(path);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, IndexPaths, ::testing::ValuesIn(kinds()),
                         [](const ::testing::TestParamInfo<Kind>& info) { return info.param.label; });

TEST(IndexPaths, OfAFileOfAnyFormatAreThoseOfEveryFormatEachOnce) {
    EXPECT_EQ(index_paths("in.bam", IndexFamily::Any),
              (std::vector<std::string>{"in.bam.csi", "in.csi", "in.bam.bai", "in.bai", "in.bam.gzi", "in.bam.crai",
                                        "in.crai", "in.bam.tbi", "in.tbi", "in.bam.fai"}));
    EXPECT_EQ(index_paths("ref.fa.gz", IndexFamily::Fasta),
              (std::vector<std::string>{"ref.fa.gz.fai", "ref.fa.gz.gzi"}));
    EXPECT_EQ(index_paths("sample", IndexFamily::Bam),
              (std::vector<std::string>{"sample.csi", "sample.bai", "sample.gzi"}));
    EXPECT_EQ(index_paths(".bam", IndexFamily::Bam), (std::vector<std::string>{".bam.csi", ".bam.bai", ".bam.gzi"}));
    EXPECT_EQ(index_paths("x.json", IndexFamily::None), std::vector<std::string>());
}

}  // namespace
}  // namespace meltova
