/*
 * Checks how the variant-calling and required-tag options turn command-line text into values: SAM
 * flag words, four-number read masks, `TAG=VALUE` pairs and error models, each first through its
 * own parser. The later tests run the whole `call` command through the local `parse` helper. They
 * compare the resulting params with expected structs and JSON text, and check that each parser's
 * error reason appears in the command-line error. The helper builds a new command on each call, so
 * the tests share no state and can run in any order.
 */
#include <cmath>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "call/require_tags/require_tags_params.hpp"
#include "call/require_tags/tag_value_json.hpp"
#include "call/variant_calling/variant_calling_json.hpp"
#include "call/variant_calling/variant_calling_params.hpp"
#include "cli/parser.hpp"

namespace meltova::variant_calling {
namespace {

using require_tags::RequireTagsParams;
using require_tags::TagValue;

// Flag words accept decimal, or hex after a `0x` or `0X` prefix, and a `+` is allowed even after
// the prefix. `0x` alone counts as an empty number, while a minus sign, leading space or `0b`
// prefix is an invalid digit. 65535 and 0xFFFF are the largest accepted values, and one more
// overflows.
TEST(FlagWords, ReadDecimalOrHexadecimalAndMustFitSixteenBits) {
    // `expected` holds either the parsed value or the exact error message, so one table covers
    // both outcomes.
    struct Case {
        std::string text;
        std::variant<std::uint16_t, std::string> expected;
    };
    const std::vector<Case> cases = {
        {"3852", std::uint16_t{3852}},
        {"0xF0C", std::uint16_t{3852}},
        {"0Xf0c", std::uint16_t{3852}},
        {"+3", std::uint16_t{3}},
        {"0x+ff", std::uint16_t{255}},
        {"65535", std::uint16_t{65535}},
        {"0xFFFF", std::uint16_t{65535}},
        {"0", std::uint16_t{0}},
        {"65536", std::string("number too large to fit in target type")},
        {"0x10000", std::string("number too large to fit in target type")},
        {"0x", std::string("cannot parse integer from empty string")},
        {"", std::string("cannot parse integer from empty string")},
        {"0xZZ", std::string("invalid digit found in string")},
        {"-1", std::string("invalid digit found in string")},
        {"+", std::string("invalid digit found in string")},
        {" 3", std::string("invalid digit found in string")},
        {"0b11", std::string("invalid digit found in string")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto parsed = parse_flags(c.text);
        // Which alternative `expected` holds decides whether the case must succeed or fail.
        if (const auto* value = std::get_if<std::uint16_t>(&c.expected)) {
            // Streaming the error message makes an unexpected failure show its reason.
            ASSERT_TRUE(parsed.ok()) << parsed.error().message();
            EXPECT_EQ(*parsed, *value);
        } else {
            ASSERT_FALSE(parsed.ok());
            EXPECT_EQ(parsed.error().message(), std::get<std::string>(c.expected));
        }
    }
}

// A read mask is four unsigned 32-bit numbers grouped as two pairs. White space is trimmed only
// around the whole text, so a space after a comma fails.
TEST(ReadMaskTexts, AreFourCommaSeparatedNumbersWithWhiteSpaceOnlyAround) {
    const auto ok = [](std::string_view text, ReadMaskSetting expected) {
        auto parsed = ReadMaskSetting::parse(text);
        ASSERT_TRUE(std::holds_alternative<ReadMaskSetting>(parsed)) << text;
        EXPECT_EQ(std::get<ReadMaskSetting>(parsed), expected) << text;
    };
    ok("1,2,3,4", {{1, 2}, {3, 4}});
    // 4294967295 is the largest 32-bit unsigned value. The trailing newline is dropped by the
    // trim.
    ok("  0,0,0,4294967295\n", {{0, 0}, {0, 4294967295u}});
    ok("+5,0,0,0", {{5, 0}, {0, 0}});

    const auto fails = [](std::string_view text, ParseMaskError::Kind kind) {
        auto parsed = ReadMaskSetting::parse(text);
        ASSERT_TRUE(std::holds_alternative<ParseMaskError>(parsed)) << text;
        EXPECT_EQ(std::get<ParseMaskError>(parsed).kind, kind) << text;
    };
    using Kind = ParseMaskError::Kind;
    // A wrong count of numbers, such as three, five or one, is a format error.
    for (const char* text : {"1,2,3", "1,2,3,4,5", "7"}) fails(text, Kind::InvalidFormat);
    // These fail while reading a number instead: a spaced item, a trailing comma, a letter, empty
    // text, a value one above the 32-bit maximum, or a sign other than `+`.
    for (const char* text : {"1, 2,3,4", "1,2,3,4,", "1,x,3,4", "", "1,2,3,4294967296", "-1,0,0,0"}) {
        fails(text, Kind::ParseIntError);
    }
    // `to_string` gives a fixed message per kind, and the detail text such as `x` does not appear
    // in it.
    EXPECT_EQ((ParseMaskError{Kind::InvalidFormat, {}}.to_string()),
              "Invalid read mask format, expected four comma-separated integers");
    EXPECT_EQ((ParseMaskError{Kind::ParseIntError, "x"}.to_string()), "Failed to parse read mask integer");
}

// A tag value splits at the first `=`, so the value may be empty or contain further `=` signs. The
// tag must be exactly two ASCII characters: `é` is two bytes, yet it is rejected.
TEST(TagValues, SplitAtTheFirstEqualsSignAfterATwoByteTag) {
    struct Case {
        std::string text;
        std::string tag;
        std::string value;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"RG=mygroup", "RG", "mygroup", ""},
        {"RG=", "RG", "", ""},
        {"XY=a=b", "XY", "a=b", ""},
        {"RGX=1", "", "", "tag must be exactly 2 ASCII characters, got `RGX`"},
        {"R=1", "", "", "tag must be exactly 2 ASCII characters, got `R`"},
        {"\xc3\xa9=1", "", "", "tag must be exactly 2 ASCII characters, got `\xc3\xa9`"},
        {"RGgroup", "", "", "expected TAG=VALUE, got `RGgroup`"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto parsed = TagValue::parse(c.text);
        // An empty `error` marks a case that must parse.
        if (c.error.empty()) {
            ASSERT_TRUE(parsed.ok());
            // The tag is read as exactly two bytes from `data()`, so no terminating zero is
            // assumed.
            EXPECT_EQ(std::string(parsed->tag.data(), 2), c.tag);
            EXPECT_EQ(parsed->value, c.value);
            // The JSON form gives back the original text, so parsing and writing round-trip.
            EXPECT_EQ(require_tags::to_json(*parsed), c.text);
        } else {
            ASSERT_FALSE(parsed.ok());
            EXPECT_EQ(parsed.error().message(), c.error);
        }
    }
}

// Instrument names match in any letter case; `HiSeq` fails only because no instrument has that
// bare name. Any other text is read as a decimal rate.
TEST(ErrorModels, ParseInstrumentNamesInAnyCaseAndRatesFromZeroToOne) {
    auto miseq = ErrorModel::parse("MiSeq");
    ASSERT_TRUE(miseq.ok());
    EXPECT_EQ(miseq->kind(), ErrorModel::Kind::Miseq);
    EXPECT_EQ(miseq->error_rate().value(), 0.00473);
    auto nova = ErrorModel::parse("NOVASEQ6000");
    ASSERT_TRUE(nova.ok());
    EXPECT_EQ(nova->kind(), ErrorModel::Kind::Novaseq6000);

    // Signs, exponents and a leading dot are allowed. `1e-400` underflows to 0.0, which is in
    // range and so accepted.
    const std::vector<std::pair<std::string, double>> rates = {{"0.005", 0.005}, {"1", 1.0},     {"0", 0.0},
                                                               {"-0", 0.0},      {"+0.5", 0.5},  {"5e-3", 0.005},
                                                               {".25", 0.25},    {"1e-400", 0.0}};
    for (const auto& [text, rate] : rates) {
        auto parsed = ErrorModel::parse(text);
        ASSERT_TRUE(parsed.ok()) << text;
        EXPECT_EQ(parsed->kind(), ErrorModel::Kind::Custom) << text;
        EXPECT_EQ(parsed->error_rate().value(), rate) << text;
    }

    const std::string invalid_model =
        "Invalid error model: 'hiseq'. Expected a platform name (miseq, miniseq, nextseq500, nextseq550, hiseq2500, "
        "novaseq6000, hiseqxten) or a numeric error rate";
    auto hiseq = ErrorModel::parse("hiseq");
    ASSERT_FALSE(hiseq.ok());
    EXPECT_EQ(hiseq.error().message(), invalid_model);
    // Leading space, trailing space, hex floats, `nan(...)` and `inf1` are not read as numbers at
    // all, so they get the invalid-model message.
    for (const char* text : {" miseq", "HiSeq", "nan(1)", "0x1p-3", "1.0 ", "inf1"}) {
        auto parsed = ErrorModel::parse(text);
        ASSERT_FALSE(parsed.ok()) << text;
        EXPECT_NE(parsed.error().message().find("Invalid error model: '"), std::string::npos) << text;
    }
    // The message quotes the text as typed, keeping its case.
    EXPECT_NE(ErrorModel::parse("HiSeq").error().message().find("'HiSeq'"), std::string::npos);
    // These do parse as numbers but fall outside 0.0 to 1.0. NaN and infinities count as out of
    // range, and `1e400` overflows to infinity.
    for (const char* text : {"1.5", "-0.1", "nan", "NaN", "inf", "-Infinity", "1e400"}) {
        auto parsed = ErrorModel::parse(text);
        ASSERT_FALSE(parsed.ok()) << text;
        EXPECT_EQ(parsed.error().message(), "Error rate must be between 0.0 and 1.0") << text;
    }
    // Bytes that are not valid UTF-8 are rejected before any name or number match is tried.
    auto invalid_utf8 = ErrorModel::parse("\xff");
    ASSERT_FALSE(invalid_utf8.ok());
    EXPECT_EQ(invalid_utf8.error().message(), "Invalid UTF-8");
}

// `possible_values` lists the instruments in this order, and each listed name parses back to its
// fixed rate.
TEST(ErrorModels, ListTheSevenInstrumentsWithTheirRates) {
    const std::vector<std::pair<std::string, double>> instruments = {
        {"miseq", 0.00473},     {"miniseq", 0.00613},     {"nextseq500", 0.00429}, {"nextseq550", 0.00593},
        {"hiseq2500", 0.00112}, {"novaseq6000", 0.00109}, {"hiseqxten", 0.00087}};
    const std::vector<cli::PossibleValue> values = ErrorModel::possible_values();
    ASSERT_EQ(values.size(), instruments.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        EXPECT_EQ(values[i].name, instruments[i].first);
        auto parsed = ErrorModel::parse(values[i].name);
        ASSERT_TRUE(parsed.ok());
        EXPECT_EQ(parsed->error_rate().value(), instruments[i].second);
    }
    // Only the start of the last help text is checked: the display name followed by ` <`.
    EXPECT_EQ(values.back().help.substr(0, 13), "HiSeq X Ten <");
    // A default-constructed model is NovaSeq 6000, matching the 0.00109 default rate checked
    // below.
    EXPECT_EQ(ErrorModel().kind(), ErrorModel::Kind::Novaseq6000);
    // The debug form of a custom rate keeps at least one decimal, so 1 prints as `1.0`.
    EXPECT_EQ(ErrorModel::custom(1.0).debug_string(), "Custom(1.0)");
    EXPECT_EQ(ErrorModel::custom(0.005).debug_string(), "Custom(0.005)");
}

// Parses `args` against a command with the variant-calling and required-tag options.
std::variant<cli::Matches, cli::Exit> parse(std::vector<std::string> args) {
    // A new command per call keeps options attached in one test from leaking into another.
    cli::Command command("call");
    RequireTagsParams::attach(command);
    VariantCallingParams::attach(command);
    // The callback returns no value for any name it is given, so only `args` supply option values.
    return cli::parse(command, args, [](const std::string&) -> std::optional<std::string> { return std::nullopt; });
}

// With no arguments the parsed params must equal a default-constructed struct. The JSON pins both
// the default values and the key order.
TEST(VariantCallingOptions, DefaultToTheDocumentedValuesAndJsonForm) {
    auto parsed = parse({});
    ASSERT_TRUE(std::holds_alternative<cli::Matches>(parsed)) << std::get<cli::Exit>(parsed).text;
    auto params = VariantCallingParams::from_matches(std::get<cli::Matches>(parsed));
    ASSERT_TRUE(params.ok()) << params.error().one_line();
    EXPECT_EQ(*params, VariantCallingParams{});
    EXPECT_EQ(params->error_model.error_rate().value(), 0.00109);
    EXPECT_EQ(to_json(*params).dump(),
              R"({"unpaired":false,"error_model":"Novaseq6000","keep_overlapping_reads":false,)"
              R"("linear_dedup_threshold":30,"v_min_depth":3,"max_coverage":1000,)"
              R"("quality":{"min_mapq":1,"min_baseq":10},)"
              R"("read_masking":{"n_ot":{"r1":{"from_start":0,"from_end":0},"r2":{"from_start":0,"from_end":0}},)"
              R"("n_ob":{"r1":{"from_start":0,"from_end":0},"r2":{"from_start":0,"from_end":0}}},)"
              R"("read_flags":{"include_flags":3,"exclude_flags":3852}})");
    auto tags = RequireTagsParams::from_matches(std::get<cli::Matches>(parsed));
    ASSERT_TRUE(tags.ok());
    EXPECT_TRUE(tags->require_tags.empty());
    // Without `--require-tags` both the list and the derived requirement are empty.
    EXPECT_TRUE(tags->requirement().empty());
}

// Each value sits at an edge: 4000000000 fits in 32 unsigned bits, 255 is the largest mapping
// quality, and the padded `--nOB` text is accepted after trimming.
TEST(VariantCallingOptions, ReadEveryOptionAndAccumulateRequiredTags) {
    auto parsed = parse({"--unpaired",
                         "--error-model",
                         "0.005",
                         "--keep-overlapping-reads",
                         "--linear-dedup-threshold",
                         "0",
                         "--v-min-depth",
                         "7",
                         "--max-coverage",
                         "4000000000",
                         "--min-mapq",
                         "255",
                         "--min-baseq",
                         "0",
                         "--nOT",
                         "5,0,0,0",
                         "--nOB",
                         " 0,3,0,0 ",
                         "--include-flags",
                         "0x0",
                         "--exclude-flags",
                         "0x80",
                         "--require-tags",
                         "RG=a",
                         "RG=b",
                         "--require-tags",
                         "XY=c=d"});
    ASSERT_TRUE(std::holds_alternative<cli::Matches>(parsed)) << std::get<cli::Exit>(parsed).text;
    auto params = VariantCallingParams::from_matches(std::get<cli::Matches>(parsed));
    ASSERT_TRUE(params.ok()) << params.error().one_line();
    VariantCallingParams expected;
    expected.unpaired = true;
    expected.error_model = ErrorModel::custom(0.005);
    expected.keep_overlapping_reads = true;
    expected.linear_dedup_threshold = 0;
    expected.v_min_depth = 7;
    expected.max_coverage = 4000000000u;
    expected.quality = {255, 0};
    // Masks are ordered nOT then nOB, each holding read 1 then read 2 as {from_start, from_end}.
    // So `5,0,0,0` sets nOT read 1 from_start to 5, and ` 0,3,0,0 ` sets nOB read 1 from_end to 3.
    expected.read_masking = {{{5, 0}, {0, 0}}, {{0, 3}, {0, 0}}};
    expected.read_flags = {0, 0x80};
    EXPECT_EQ(*params, expected);
    // A custom model is written as an object keyed `Custom`, whereas an instrument model is
    // written as a plain name string.
    EXPECT_EQ(to_json(params->error_model).dump(), R"({"Custom":0.005})");

    auto tags = RequireTagsParams::from_matches(std::get<cli::Matches>(parsed));
    ASSERT_TRUE(tags.ok());
    std::vector<std::string> texts;
    for (const TagValue& tag : tags->require_tags) texts.push_back(tag.to_string());
    EXPECT_EQ(texts, (std::vector<std::string>{"RG=a", "RG=b", "XY=c=d"}));
    EXPECT_EQ(tags->requirement().tags().size(), 3u);
}

// A rejected value ends parsing with an exit rather than matches. The text reads `invalid value
// '<text>' for '<option> <NAME>': ` followed by the parser's own reason.
TEST(VariantCallingOptions, RejectInvalidValuesWithTheParsersReason) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--nOT", "1,2,3"},
         "invalid value '1,2,3' for '--nOT <N_OT>': Invalid read mask format, expected four comma-separated integers"},
        {{"--nOB", "1,2,x,4"}, "invalid value '1,2,x,4' for '--nOB <N_OB>': Failed to parse read mask integer"},
        {{"--include-flags", "0x"},
         "invalid value '0x' for '--include-flags <INCLUDE_FLAGS>': cannot parse integer from empty string"},
        {{"--exclude-flags", "65536"},
         "invalid value '65536' for '--exclude-flags <EXCLUDE_FLAGS>': number too large to fit in target type"},
        {{"--error-model", "hiseq"},
         "invalid value 'hiseq' for '--error-model <ERROR_MODEL>': Invalid error model: 'hiseq'. Expected a platform "
         "name (miseq, miniseq, nextseq500, nextseq550, hiseq2500, novaseq6000, hiseqxten) or a numeric error rate"},
        {{"--require-tags", "RGX=1"},
         "invalid value 'RGX=1' for '--require-tags <REQUIRE_TAGS>...': tag must be exactly 2 ASCII characters, got "
         "`RGX`"},
        {{"--require-tags", "RG"},
         "invalid value 'RG' for '--require-tags <REQUIRE_TAGS>...': expected TAG=VALUE, got `RG`"},
        {{"--min-baseq", "256"}, "invalid value '256' for '--min-baseq <MIN_BASEQ>'"},
        {{"--max-coverage", "-1"}, "--max-coverage"},
    };
    for (const auto& [args, message] : cases) {
        auto parsed = parse(args);
        ASSERT_TRUE(std::holds_alternative<cli::Exit>(parsed)) << args[0];
        const cli::Exit& exit = std::get<cli::Exit>(parsed);
        // Invalid option values exit with status 2.
        EXPECT_EQ(exit.status, 2);
        EXPECT_NE(exit.text.find(message), std::string::npos) << exit.text;
    }
}

}  // namespace
}  // namespace meltova::variant_calling
