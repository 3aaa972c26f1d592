/*
 * Pins how formats are derived from a path: file_name picks the last real path component, and
 * guess_format matches that name's suffix exactly and case-sensitively. The CLI value lists fix
 * each format's name, help text and order. Input guessing accepts only the VCF-like formats, while
 * output guessing also accepts BED; when nothing matches, both return an error instead of a
 * format.
 */
#include <gtest/gtest.h>

#include "io/formats/file_name.hpp"
#include "io/formats/io_format.hpp"

namespace meltova::formats {
namespace {

// Trailing slashes and "." components are skipped, so "data/" and "a/./" still have a name where
// std::filesystem would report an empty filename; an empty path, "/", or a path ending in ".." has
// none.
TEST(FileNames, FollowPathComponentsRatherThanStdFilesystem) {
    const struct {
        const char* path;
        std::optional<std::string_view> name;
    } cases[] = {{"out/calls.vcf", "calls.vcf"},
                 {"data/", "data"},
                 {"results.vcf.gz/", "results.vcf.gz"},
                 {"a/./", "a"},
                 {"-", "-"},
                 {".vcf", ".vcf"},
                 {"", std::nullopt},
                 {"/", std::nullopt},
                 {"..", std::nullopt},
                 {"out/..", std::nullopt},
                 {".", std::nullopt},
                 {"//x//", "x"}};
    // Streaming the path labels each failing case.
    for (const auto& c : cases) EXPECT_EQ(file_name(c.path), c.name) << c.path;
}

// Only the last component counts, so "out.vcf/calls.bcf" is BCF. The suffix needs no dot before
// it, so "runmpk.lz4" and "mpk.lz4" both mean MessagePack. Upper case, ".vcf.bgz" and ".bcf.gz"
// are refused, and BED works only for output. The error quotes the extracted name, e.g. "data" for
// "dir/data/".
TEST(FormatGuessing, TakesTheFormatFromTheFileNameSuffix) {
    const struct {
        const char* path;
        const char* input;  // debug form, or the error
        const char* output;
    } cases[] = {
        {"calls.vcf.gz", "VcfLike(Vcf(VcfCompressed))", "VcfLike(Vcf(VcfCompressed))"},
        {"calls.vcf", "VcfLike(Vcf(Vcf))", "VcfLike(Vcf(Vcf))"},
        {"calls.bcf", "VcfLike(Vcf(Bcf))", "VcfLike(Vcf(Bcf))"},
        {"run.mpk.lz4", "VcfLike(MessagePack)", "VcfLike(MessagePack)"},
        {"runmpk.lz4", "VcfLike(MessagePack)", "VcfLike(MessagePack)"},
        {"mpk.lz4", "VcfLike(MessagePack)", "VcfLike(MessagePack)"},
        {"out.vcf/calls.bcf", "VcfLike(Vcf(Bcf))", "VcfLike(Vcf(Bcf))"},
        {".vcf", "VcfLike(Vcf(Vcf))", "VcfLike(Vcf(Vcf))"},
        {"calls.bed.gz", "Could not determine format from file extension `calls.bed.gz`", "Bed(BedGz)"},
        {"x.bed", "Could not determine format from file extension `x.bed`", "Bed(Bed)"},
        {"CALLS.VCF", "Could not determine format from file extension `CALLS.VCF`",
         "Could not determine format from file extension `CALLS.VCF`"},
        {"calls.vcf.bgz", "Could not determine format from file extension `calls.vcf.bgz`",
         "Could not determine format from file extension `calls.vcf.bgz`"},
        {"calls.bcf.gz", "Could not determine format from file extension `calls.bcf.gz`",
         "Could not determine format from file extension `calls.bcf.gz`"},
        {"a.b", "Could not determine format from file extension `a.b`",
         "Could not determine format from file extension `a.b`"},
        {"-", "Could not determine format from file extension `-`",
         "Could not determine format from file extension `-`"},
        {"dir/data/", "Could not determine format from file extension `data`",
         "Could not determine format from file extension `data`"},
        {"/", "No file name found in path `/`", "No file name found in path `/`"},
        {"out/..", "No file name found in path `out/..`", "No file name found in path `out/..`"},
    };
    for (const auto& c : cases) {
        const auto input = InputFormat::guess_format(c.path);
        // One string comparison covers both outcomes: the debug form on success, or the error
        // message on failure.
        EXPECT_EQ(input.ok() ? input->debug_string() : input.error().message(), c.input) << c.path;
        const auto output = OutputFormat::guess_format(c.path);
        EXPECT_EQ(output.ok() ? output->debug_string() : output.error().message(), c.output) << c.path;
    }
}

// An unknown suffix such as ".txt" fails, and its rendered error must carry kFormatSuggestion.
TEST(FormatGuessing, SuggestsTheFormatOptionsForAnUnknownSuffix) {
    const auto guessed = OutputFormat::guess_format("calls.txt");
    ASSERT_FALSE(guessed.ok());
    EXPECT_NE(guessed.error().render().find(std::string(kFormatSuggestion)), std::string::npos);
}

// The output list keeps this order and has an empty help text for "mpk.lz4"; the input list has
// only the four VCF-like entries. from_cli_name matches whole names exactly, so "VCF" gives
// nothing, and neither does "bed" for input.
TEST(FormatValues, AreListedInOrderAndMatchedExactly) {
    std::vector<std::string> names;
    for (const auto& value : OutputFormat::possible_values()) names.push_back(value.name + "=" + value.help);
    EXPECT_EQ(names, (std::vector<std::string>{"vcf=Text-based VCF format (.vcf)", "bcf=Binary VCF format (.bcf)",
                                               "vcf-compressed=Compressed text-based VCF format (.vcf.gz)",
                                               "mpk.lz4=", "bed=Regular BED file, usually `.bed`",
                                               "bed-gz=BGZIP compressed file, usually `.bed.gz`"}));
    EXPECT_EQ(InputFormat::possible_values().size(), 4u);
    EXPECT_EQ(InputFormat::from_cli_name("vcf-compressed"),
              (InputFormat{VcfLikeFormat::vcf(VcfFormat::VcfCompressed)}));
    EXPECT_EQ(InputFormat::from_cli_name("bed"), std::nullopt);
    EXPECT_EQ(InputFormat::from_cli_name("VCF"), std::nullopt);
    EXPECT_EQ(OutputFormat::from_cli_name("bed-gz"), (OutputFormat{bed::BedFormat::BedGz}));
    EXPECT_EQ(OutputFormat::from_cli_name("mpk.lz4"), (OutputFormat{VcfLikeFormat::message_pack()}));
    // These byte codes are pinned, so renumbering or reordering the format cases fails here.
    EXPECT_EQ(VcfLikeFormat::message_pack().byte(), 3);
    EXPECT_EQ(VcfLikeFormat::vcf(VcfFormat::Bcf).byte(), 2);
}

}  // namespace
}  // namespace meltova::formats
