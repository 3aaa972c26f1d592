/*
 * Checks how VcfParams reads its command-line options and opens the output writer. The VcfOutputs
 * fixture lets warnings through and captures stderr while writer() picks a format from the path.
 * It then writes one covered CpG position with a real variant and closes the file. The tests
 * inspect the result with htsfile, bcftools, lz4 or a Python MessagePack reader, and also cover
 * header contents, a missing path, creation failures and usage errors.
 */
#include "io/vcf_writer/vcf_params.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "cli/parser.hpp"
#include "records_fixture.hpp"
#include "utils/log_config.hpp"
#include "vcf/vcf_record_set.hpp"

namespace meltova::vcf_writer {
namespace {

using namespace meltova::vcf_records_testing;
using vcf_testing::run_command;
using vcf_testing::TempDir;

// Parses args against a "call" command that carries only the VCF options.
std::variant<cli::Matches, cli::Exit> parse(std::vector<std::string> args) {
    cli::Command command("call");
    VcfParams::attach(command);
    return cli::parse(command, args, [](const std::string&) -> std::optional<std::string> { return std::nullopt; });
}

// A usage exit becomes a Report error carrying the parser's text, so option tests treat both kinds
// of failure alike.
Result<VcfParams> params_of(std::vector<std::string> args) {
    auto parsed = parse(std::move(args));
    if (auto* exit = std::get_if<cli::Exit>(&parsed)) return Report(exit->text);
    return VcfParams::from_matches(std::get<cli::Matches>(parsed));
}

// start and end bound the segment, while length is the full contig length that the header reports.
sequence::ChunkRegion segment(const char* contig, std::uint64_t start, std::uint64_t end, std::uint64_t length) {
    return {{contig, start, end}, length, 0, 0};
}

// These lines must reappear in the VCF header in this order, each prefixed with "##", and the
// record stream header must start its metadata list with the first one.
const std::vector<std::string> kMetadata = {"meltovaVersion=2.1.1", "meltovaCommand=call -o out.vcf",
                                            R"(meltovaConfig={"record_filters":{"vcf_all":false,"cpgs_only":false}})",
                                            "reference=ref.fa"};

// Returns no genotype estimate for any position.
std::optional<metrics::EstimatedGenotype> no_estimate(const PileupMetrics&, std::optional<double>,
                                                      const variant_calling::ErrorModel&) {
    return std::nullopt;
}

class VcfOutputs : public ::testing::Test {
  protected:
    // Warnings must reach stderr so they can be captured; TearDown turns logging off again for the
    // tests that follow.
    void SetUp() override { log::reconfigure(log::LogConfig{log::Filter::from_base("warn"), false, false}); }
    void TearDown() override { log::reconfigure(log::LogConfig{log::Filter::from_base("off"), false, false}); }

    // Opens the writer of `name`, writes one position into it and closes it; returns the warnings logged.
    std::string write(const std::string& path) {
        // Only writer creation is captured, and the format warnings checked below must appear
        // during it.
        testing::internal::CaptureStderr();
        VcfParams params;
        params.vcf = path;
        const sequence::ChunkRegion segments[] = {segment("chr1", 0, 1000, 1000)};
        auto writer = params.writer(segments, kMetadata);
        const std::string log = testing::internal::GetCapturedStderr();
        // writer() yields a Result holding an optional writer, and both layers must be present
        // here.
        EXPECT_TRUE(writer.ok() && writer->has_value()) << (writer.ok() ? "no writer" : writer.error().render());
        if (!writer.ok() || !writer->has_value()) return log;
        const PileupMetrics metrics = position({alt(Base::T, AltCall::RealVariant{}, 0.9)});
        // vcf() is null for the MessagePack writer, so the other branch adds the raw metrics
        // through mpk().
        if (Writer::Vcf* file = (*writer)->vcf()) {
            auto set = vcf_record::to_vcf_records(metrics, std::nullopt, variant_calling::ErrorModel(), &no_estimate);
            EXPECT_TRUE(set.ok());
            for (const vcf_record::Record* record : set->to_vec({})) EXPECT_TRUE(file->add(*record).ok());
        } else {
            EXPECT_TRUE((*writer)->mpk()->add(metrics).ok());
        }
        // Closing must succeed before the caller inspects the file.
        EXPECT_TRUE((*writer)->close().ok());
        return log;
    }
};

// Unknown or upper-case suffixes fall back to plain VCF with a warning, while ".vcf" alone counts
// as VCF without one. Both MessagePack names log an internal-use warning and are checked only as
// valid lz4.
TEST_F(VcfOutputs, WriteTheFormatTheFileNameAsksFor) {
    const struct {
        const char* name;
        const char* htsfile;  // part of htsfile's description, or "lz4" for the record stream
        bool warns;
    } cases[] = {{"out.vcf", "VCF version 4.2 variant calling text", false},
                 {"out.vcf.gz", "VCF version 4.2 BGZF-compressed variant calling data", false},
                 {"out.bcf", "BCF version 2.2 compressed variant calling data", false},
                 {"out.mpk.lz4", "lz4", true},
                 {"outmpk.lz4", "lz4", true},
                 {"out.txt", "VCF version 4.2 variant calling text", true},
                 {"out.VCF", "VCF version 4.2 variant calling text", true},
                 {"a.b", "VCF version 4.2 variant calling text", true},
                 {".vcf", "VCF version 4.2 variant calling text", false}};
    for (const auto& c : cases) {
        TempDir dir;
        const std::string path = dir.file(c.name);
        const std::string log = write(path);
        if (std::string(c.htsfile) == "lz4") {
            EXPECT_EQ(run_command("lz4 -t '" + path + "' 2>/dev/null").status, 0) << c.name;
            EXPECT_NE(log.find("MessagePack format only for internal use, no stability guarantees"), std::string::npos)
                << log;
            continue;
        }
        EXPECT_NE(run_command("htsfile '" + path + "'").output.find(c.htsfile), std::string::npos) << c.name;
        // Exactly one data line shows that the position was written.
        EXPECT_EQ(vcf_testing::bcftools_view(path, "-H").size(), 1u) << c.name;
        const bool warned =
            log.find("Could not determine format from file extension, defaulting to VCF format without compression.") !=
            std::string::npos;
        EXPECT_EQ(warned, c.warns) << c.name << ": " << log;
    }
}

// A path ending in ".." has no file name, so guess_format warns and uses plain VCF. A trailing
// slash keeps the suffix, and "-" gives plain VCF without logging anything.
TEST_F(VcfOutputs, WarnAboutAPathWithoutAFileName) {
    TempDir dir;
    VcfParams params;
    params.vcf = dir.file("out/..");
    testing::internal::CaptureStderr();
    EXPECT_EQ(params.guess_format(), formats::VcfLikeFormat::vcf(formats::VcfFormat::Vcf));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("No file name found in VCF output path, defaulting to VCF format without compression."),
              std::string::npos)
        << log;
    params.vcf = "results.vcf.gz/";
    EXPECT_EQ(params.guess_format(), formats::VcfLikeFormat::vcf(formats::VcfFormat::VcfCompressed));
    params.vcf = "-";
    testing::internal::CaptureStderr();
    EXPECT_EQ(params.guess_format(), formats::VcfLikeFormat::vcf(formats::VcfFormat::Vcf));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// The two chr2 segments must yield one contig line. Contigs are sorted as strings, so chr10 comes
// before chr2, and each length is the full contig length carried by the segment, not the segment's
// end.
TEST_F(VcfOutputs, ListContigsByNameWithTheirFullLengthAndTheMetadataFirst) {
    TempDir dir;
    VcfParams params;
    params.vcf = dir.file("out.vcf");
    const sequence::ChunkRegion segments[] = {segment("chr2", 0, 500, 900), segment("chr2", 500, 900, 900),
                                              segment("chr10", 100, 200, 1000), segment("chrX", 0, 50, 50)};
    auto writer = params.writer(segments, kMetadata);
    ASSERT_TRUE(writer.ok() && writer->has_value());
    ASSERT_TRUE((*writer)->close().ok());
    std::vector<std::string> header = vcf_testing::bcftools_view(*params.vcf, "-h");
    std::vector<std::string> contigs;
    for (const std::string& line : header) {
        if (line.rfind("##contig", 0) == 0) contigs.push_back(line);
    }
    EXPECT_EQ(contigs, (std::vector<std::string>{"##contig=<ID=chr10,length=1000>", "##contig=<ID=chr2,length=900>",
                                                 "##contig=<ID=chrX,length=50>"}));
    ASSERT_GE(header.size(), 6u);
    EXPECT_EQ(header[0], "##fileformat=VCFv4.2");
    // Other lines may come before the metadata, so the first metadata line is located and the rest
    // must follow it directly, in order.
    const auto first = std::find(header.begin(), header.end(), "##" + kMetadata[0]);
    ASSERT_NE(first, header.end());
    for (std::size_t i = 0; i < kMetadata.size(); ++i) EXPECT_EQ(*(first + i), "##" + kMetadata[i]);
}

// The stream is decompressed and its second MessagePack object printed. It must hold the sorted
// contigs with their full lengths, the sample list, then the metadata. Setting INFO fields still
// leaves the MessagePack writer chosen.
TEST_F(VcfOutputs, KeepTheMetadataInTheRecordStreamHeader) {
    TempDir dir;
    VcfParams params;
    params.vcf = dir.file("out.mpk.lz4");
    params.vcf_info_fields = {*vcf_record::InfoFieldId::from_str("AF")};
    const sequence::ChunkRegion segments[] = {segment("chr2", 0, 500, 900), segment("chr10", 0, 50, 1000)};
    testing::internal::CaptureStderr();
    auto writer = params.writer(segments, kMetadata);
    // Capturing here keeps the internal-use warning out of the test output.
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(writer.ok() && writer->has_value());
    ASSERT_NE((*writer)->mpk(), nullptr);
    ASSERT_TRUE((*writer)->close().ok());
    const auto run = run_command("lz4 -dc '" + *params.vcf +
                                 "' | /usr/bin/python3 -c 'import sys, msgpack; u = msgpack.Unpacker(sys.stdin.buffer, "
                                 "raw=False); next(u); print(next(u))'");
    ASSERT_EQ(run.status, 0);
    EXPECT_NE(run.output.find("[['chr10', 1000], ['chr2', 900]], ['sample'], ['meltovaVersion=2.1.1'"),
              std::string::npos)
        << run.output;
}

// Without -o no writer is opened; this is a success holding an empty optional, not an error.
TEST_F(VcfOutputs, OpenNothingWithoutAPath) {
    VcfParams params;
    const sequence::ChunkRegion segments[] = {segment("chr1", 0, 10, 10)};
    auto writer = params.writer(segments, kMetadata);
    ASSERT_TRUE(writer.ok());
    EXPECT_FALSE(writer->has_value());
}

// The parent directory does not exist, so creation fails. The first two entries of the error chain
// differ by format, and the MessagePack one names the path.
TEST_F(VcfOutputs, ReportAFileThatCannotBeCreated) {
    TempDir dir;
    const sequence::ChunkRegion segments[] = {segment("chr1", 0, 10, 10)};
    for (const char* name : {"missing/out.vcf", "missing/out.mpk.lz4"}) {
        VcfParams params;
        params.vcf = dir.file(name);
        testing::internal::CaptureStderr();
        auto writer = params.writer(segments, kMetadata);
        testing::internal::GetCapturedStderr();
        ASSERT_FALSE(writer.ok()) << name;
        const auto chain = writer.error().chain();
        ASSERT_GE(chain.size(), 2u);
        if (std::string(name).ends_with(".vcf")) {
            EXPECT_EQ(chain[0], "Failed to create VCF writer");
            EXPECT_EQ(chain[1], "Failed to build VCF writer");
        } else {
            EXPECT_EQ(chain[0], "Failed to create MessagePack writer");
            EXPECT_EQ(chain[1], "Failed to create MessagePack writer for " + *params.vcf);
        }
    }
}

// Defaults are one thread and no field lists, and -o or --vcf without a value means "-", read as
// plain VCF. Repeated and comma-separated field lists add up in order. field_config enables the
// named fields and leaves others such as NumIndels off, while --vcf-all-fields equals
// FieldConfig::all_fields().
TEST(VcfOptions, ReadTheOutputOptions) {
    auto none = params_of({});
    ASSERT_TRUE(none.ok());
    EXPECT_EQ(none->debug_string(),
              "VcfParams { vcf: None, vcf_threads: 1, vcf_info_fields: [], vcf_format_fields: "
              "[], vcf_all_fields: false }");
    for (const auto& args : std::vector<std::vector<std::string>>{{"-o"}, {"-o", "-"}, {"--vcf"}}) {
        auto params = params_of(args);
        ASSERT_TRUE(params.ok()) << params.error().message();
        EXPECT_EQ(params->vcf, "-");
        EXPECT_EQ(params->guess_format(), formats::VcfLikeFormat::vcf(formats::VcfFormat::Vcf));
    }
    auto fields = params_of({"--vcf-info-fields", "AD,SC5", "--vcf-info-fields", "AF", "--vcf-format-fields", "ML",
                             "--vcf-threads", "3", "-o", "x.bcf"});
    ASSERT_TRUE(fields.ok()) << fields.error().message();
    EXPECT_EQ(fields->debug_string(),
              "VcfParams { vcf: Some(\"x.bcf\"), vcf_threads: 3, vcf_info_fields: [InfoFieldId(AD), "
              "InfoFieldId(SC5), InfoFieldId(AF)], vcf_format_fields: [FormatFieldId(ML)], vcf_all_fields: false }");
    const vcf_record::FieldConfig config = fields->field_config();
    EXPECT_TRUE(config.enabled(vcf_record::Field::SequenceContext));
    EXPECT_TRUE(config.enabled(vcf_record::Field::AlleleFrequency));
    EXPECT_FALSE(config.enabled(vcf_record::Field::NumIndels));
    auto all = params_of({"--vcf-all-fields"});
    ASSERT_TRUE(all.ok());
    EXPECT_EQ(all->field_config(), vcf_record::FieldConfig::all_fields());
}

// Each case must stop the parser with usage status 2. The cases are --vcf-all-fields with a field
// list, a lowercase or unknown field id, a thread count of 0, -1, 4097 or text, and a repeated -o.
TEST(VcfOptions, RejectBadValuesAndConflictsAsUsageErrors) {
    for (const auto& args : std::vector<std::vector<std::string>>{{"--vcf-all-fields", "--vcf-info-fields", "AD"},
                                                                  {"--vcf-format-fields", "GT", "--vcf-all-fields"},
                                                                  {"--vcf-info-fields", "ad"},
                                                                  {"--vcf-info-fields", "AD,AS_SB_OT"},
                                                                  {"--vcf-threads", "0"},
                                                                  {"--vcf-threads", "-1"},
                                                                  {"--vcf-threads", "two"},
                                                                  {"--vcf-threads", "4097"},
                                                                  {"-o", "a.vcf", "-o", "b.vcf"}}) {
        auto parsed = parse(args);
        // Every case has at least two arguments, so args[1] is in range.
        ASSERT_TRUE(std::holds_alternative<cli::Exit>(parsed)) << args[0] << " " << args[1];
        EXPECT_EQ(std::get<cli::Exit>(parsed).status, 2) << args[0];
    }
}

}  // namespace
}  // namespace meltova::vcf_writer
