/*
 * Checks how the MessagePack decoder reads the shared test types, and the exact message it gives
 * for each input it refuses. The helpers `outcome` and `decoded` run `mpk::decode` over an
 * in-memory source: `outcome` reduces the result to "ok" or the error text, while `decoded`
 * expects success with every byte consumed. The `DecoderRefuses` suites pair input hex with a
 * verbatim message and are grouped into structures, numbers and text, enumerations, and flattened
 * structures. The plain tests cover accepted forms, the nesting depth limit, end-of-data error
 * kinds, and look-ahead after an optional value.
 */
#include "meltova-types/codec/decoder.hpp"

#include <string>

#include <gtest/gtest.h>

#include "codec_test_types.hpp"
#include "meltova-types/base.hpp"
#include "meltova-types/by_strand.hpp"
#include "meltova-types/probability.hpp"
#include "meltova-types/rms.hpp"
#include "meltova-types/sequence_context.hpp"
#include "meltova-types/strand.hpp"
#include "support/bytes.hpp"

namespace meltova::codec_test {
namespace {

using test_support::Bytes;
using test_support::from_hex;
using test_support::text_bytes;
using test_support::to_hex;
using types::Base;
using types::ByStrand;
using types::SequenceContext;

// Turns text into the hex of its raw bytes so it can be spliced after a string or binary header,
// e.g. "a4 " + s("name") forms a four-byte fixstr.
std::string s(std::string_view text) { return to_hex(text_bytes(text)); }

// The decoding outcome as text: "ok" or the error message.
template <class T>
std::string outcome(const Bytes& bytes) {
    // Trailing unread bytes are not checked here, so a refusal case is judged on its message
    // alone.
    mpk::MemorySource source(bytes);
    mpk::Decoder decoder(source);
    T value{};
    const mpk::DecodeStatus status = mpk::decode(decoder, value);
    return status.ok() ? "ok" : status.error().message();
}

// Records a failure with EXPECT rather than ASSERT and still returns the value, so one bad case
// reports its hex and the test keeps running.
template <class T>
T decoded(const std::string& hex) {
    const Bytes bytes = from_hex(hex);
    mpk::MemorySource source(bytes);
    mpk::Decoder decoder(source);
    T value{};
    const mpk::DecodeStatus status = mpk::decode(decoder, value);
    EXPECT_TRUE(status.ok()) << hex << ": " << status.error().message();
    // The source's window holds the bytes not yet read, so this fails any input the decoder
    // accepts without reaching its end.
    EXPECT_TRUE(source.window().empty()) << "unread bytes after " << hex;
    return value;
}

// One refusal: a printable name, an `outcome<T>` instantiation that picks the target type, the
// input hex, and the exact expected message.
struct RefusalCase {
    std::string name;
    std::string (*decode)(const Bytes&);
    std::string hex;
    std::string message;
};

// Makes gtest label each parameter by its name instead of dumping the struct's bytes.
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class DecoderRefuses : public testing::TestWithParam<RefusalCase> {};

// The message is compared verbatim, so any change to the decoder's error wording must be mirrored
// here.
TEST_P(DecoderRefuses, WithTheExactMessage) {
    EXPECT_EQ(GetParam().decode(from_hex(GetParam().hex)), GetParam().message);
}

using Counts32 = ByStrand<std::uint32_t>;

// Structure shapes: ByStrand needs exactly three array elements, so "92" (two) and "94" (four)
// give different messages. Map keys are matched case-sensitively, so "Name" is skipped as unknown
// and `name` is reported missing. Positional keys 00 and cc 00 both name field 0, so they count as
// duplicates. A signed key such as d0 00 is refused even though it holds zero. Binary reads as a
// list of bytes, so empty binary reports length 0.
INSTANTIATE_TEST_SUITE_P(
    Structures, DecoderRefuses,
    testing::Values(
        RefusalCase{"short array", outcome<Counts32>, "92 a1 47 03",
                    "invalid length 2, expected struct ByStrand with 3 elements"},
        RefusalCase{"long array", outcome<Counts32>, "94 a1 47 03 00 00", "array had incorrect length, expected 3"},
        RefusalCase{"empty array of one field", outcome<Header>, "90",
                    "invalid length 0, expected struct MpkHeader with 1 element"},
        RefusalCase{"context array cut after the first base", outcome<SequenceContext>, "91 a1 41",
                    "invalid length 1, expected struct SequenceContext with 5 elements"},
        RefusalCase{"map with a capitalised key", outcome<Contig>,
                    "82 a4 " + s("Name") + " a1 78 a6 " + s("length") + " 05", "missing field `name`"},
        RefusalCase{"map with a repeated key", outcome<Contig>,
                    "83 a4 " + s("name") + " a1 78 a4 " + s("name") + " a1 79 a6 " + s("length") + " 05",
                    "duplicate field `name`"},
        RefusalCase{"repeated positional key", outcome<Contig>, "82 00 a1 78 cc 00 a1 79", "duplicate field `name`"},
        RefusalCase{"signed key", outcome<Contig>, "82 d0 00 a1 78 01 05",
                    "invalid type: integer `0`, expected field identifier"},
        RefusalCase{"negative key", outcome<Contig>, "81 ff 05",
                    "invalid type: integer `-1`, expected field identifier"},
        RefusalCase{"nil key", outcome<Contig>, "81 c0 05", "invalid type: unit value, expected field identifier"},
        RefusalCase{"nil", outcome<Counts32>, "c0", "invalid type: unit value, expected struct ByStrand"},
        RefusalCase{"boolean", outcome<Counts32>, "c3", "invalid type: boolean `true`, expected struct ByStrand"},
        RefusalCase{"integer", outcome<Counts32>, "d1 ff 7f", "invalid type: integer `-129`, expected struct ByStrand"},
        RefusalCase{"float", outcome<Counts32>, "cb 3f f8 00 00 00 00 00 00",
                    "invalid type: floating point `1.5`, expected struct ByStrand"},
        RefusalCase{"whole float", outcome<Counts32>, "ca 40 00 00 00",
                    "invalid type: floating point `2.0`, expected struct ByStrand"},
        RefusalCase{"string", outcome<Counts32>, "a3 61 22 62",
                    "invalid type: string \"a\\\"b\", expected struct ByStrand"},
        RefusalCase{"string of bad UTF-8", outcome<Counts32>, "a1 ff",
                    "string found to be invalid utf8: invalid utf-8 sequence of 1 bytes from index 0"},
        RefusalCase{"extension", outcome<Counts32>, "d4 01 00",
                    "invalid type: newtype struct, expected struct ByStrand"},
        RefusalCase{"reserved byte", outcome<Counts32>, "c1", "wrong msgpack marker Reserved"},
        RefusalCase{"empty binary", outcome<Counts32>, "c4 00",
                    "invalid length 0, expected struct ByStrand with 3 elements"},
        RefusalCase{"binary where a string field comes first", outcome<Contig>, "c4 01 07",
                    "invalid type: integer `7`, expected a string"},
        RefusalCase{"missing required field", outcome<Model>, "81 a1 61 01", "missing field `sizes`"},
        RefusalCase{"array shorter than the required fields", outcome<Model>, "90",
                    "invalid length 0, expected struct Model with 3 elements"},
        RefusalCase{"array longer than all fields", outcome<Model>, "94 90 01 02 03",
                    "array had incorrect length, expected 3"}));

// Counts has six fields in array form (header 96); each case writes valid leading fields and then
// one bad value, so the message names the type at that position. E.g. the second field, a u32,
// rejects the uint 64 value 2^32. A string or array marker where a number is expected yields a
// marker error rather than an invalid-type message. Probability refuses 1.5 and NaN as outside [0,
// 1].
INSTANTIATE_TEST_SUITE_P(
    NumbersAndText, DecoderRefuses,
    testing::Values(
        RefusalCase{"u32 from uint 64", outcome<Counts>, "96 01 cf 00 00 00 01 00 00 00 00 00 00 c2 00",
                    "invalid value: integer `4294967296`, expected u32"},
        RefusalCase{"u8 from 256", outcome<Counts>, "96 cd 01 00", "invalid value: integer `256`, expected u8"},
        RefusalCase{"unsigned from negative", outcome<Counts>, "96 ff", "invalid value: integer `-1`, expected u8"},
        RefusalCase{"u64 from float", outcome<Counts>, "96 01 02 ca 3f c0 00 00",
                    "invalid type: floating point `1.5`, expected u64"},
        RefusalCase{"count from a one-letter string", outcome<Counts>, "96 01 a1 35", "wrong msgpack marker FixStr(1)"},
        RefusalCase{"count from an array", outcome<Counts>, "96 01 91 05", "wrong msgpack marker FixArray(1)"},
        RefusalCase{"f64 from nil", outcome<Counts>, "96 01 02 03 c0", "invalid type: unit value, expected f64"},
        RefusalCase{"f64 from boolean", outcome<Counts>, "96 01 02 03 c2",
                    "invalid type: boolean `false`, expected f64"},
        RefusalCase{"boolean from integer", outcome<Counts>, "96 01 02 03 04 01",
                    "invalid type: integer `1`, expected a boolean"},
        RefusalCase{"boolean from string", outcome<Counts>, "96 01 02 03 04 a0", "wrong msgpack marker FixStr(0)"},
        RefusalCase{"i32 beyond range", outcome<Counts>, "96 01 02 03 04 c3 ce 80 00 00 00",
                    "invalid value: integer `2147483648`, expected i32"},
        RefusalCase{"string from integer", outcome<Contig>, "92 05", "invalid type: integer `5`, expected a string"},
        RefusalCase{"string from array", outcome<Contig>, "92 90", "invalid type: sequence, expected a string"},
        RefusalCase{"string of bad UTF-8", outcome<Contig>, "92 a2 61 ff",
                    "string found to be invalid utf8: invalid utf-8 sequence of 1 bytes from index 1"},
        RefusalCase{"binary of bad UTF-8 as text", outcome<Contig>, "92 c4 01 ff",
                    "invalid value: byte array, expected a string"},
        RefusalCase{"list from map", outcome<Model>, "91 80", "invalid type: map, expected a sequence"},
        RefusalCase{"list from nil", outcome<Model>, "91 c0", "invalid type: unit value, expected a sequence"},
        RefusalCase{"list from string", outcome<Model>, "91 a1 78", "invalid type: string \"x\", expected a sequence"},
        RefusalCase{"probability above one", outcome<types::Probability>, "cb 3f f8 00 00 00 00 00 00",
                    "Probability value `1.5` is outside the valid range [0, 1]"},
        RefusalCase{"probability NaN", outcome<types::Probability>, "cb 7f f8 00 00 00 00 00 00",
                    "Probability value `NaN` is outside the valid range [0, 1]"},
        RefusalCase{"rms from string", outcome<types::RootMeanSquare>, "a0", "wrong msgpack marker FixStr(0)"}));

// Base has five variants with N named "Unknown", so the letter N is unknown and index 5 is out of
// range; Strand has three. In the one-pair map form, a unit variant's value must be nil, so
// content such as 01 is refused. Call's data variants need a one-pair map whose value holds the
// struct fields, so a bare name or a plain integer value is refused.
INSTANTIATE_TEST_SUITE_P(
    Enumerations, DecoderRefuses,
    testing::Values(
        RefusalCase{"base N by its letter", outcome<Base>, "a1 4e",
                    "unknown variant `N`, expected one of `A`, `C`, `G`, `T`, `Unknown`"},
        RefusalCase{"base index past the end", outcome<Base>, "05",
                    "invalid value: integer `5`, expected variant index 0 <= i < 5"},
        RefusalCase{"strand index past the end", outcome<types::Strand>, "cd 01 00",
                    "invalid value: integer `256`, expected variant index 0 <= i < 3"},
        RefusalCase{"unit variant with content", outcome<Base>, "81 a1 41 01", "wrong msgpack marker FixPos(1)"},
        RefusalCase{"map of two pairs", outcome<Base>, "82 a1 41 c0 a1 43 c0",
                    "array had incorrect length, expected 2"},
        RefusalCase{"empty map", outcome<Base>, "80", "array had incorrect length, expected 0"},
        RefusalCase{"boolean", outcome<Base>, "c3", "invalid type: boolean `true`, expected variant identifier"},
        RefusalCase{"negative index", outcome<Base>, "ff", "invalid type: integer `-1`, expected variant identifier"},
        RefusalCase{"float", outcome<Base>, "ca 00 00 00 00",
                    "invalid type: floating point `0.0`, expected variant identifier"},
        RefusalCase{"struct variant by bare name", outcome<Call>, "ab " + s("OriginalCpG"),
                    "invalid type: unit variant, expected struct variant"},
        RefusalCase{"struct variant with short array", outcome<Call>, "81 a4 " + s("Both") + " 91 01",
                    "invalid length 1, expected struct variant Call::Both with 2 elements"},
        RefusalCase{"struct variant of wrong kind", outcome<Call>, "81 a4 " + s("Both") + " 01",
                    "invalid type: integer `1`, expected struct variant Call::Both"},
        RefusalCase{"unknown data variant", outcome<Call>, "81 a3 " + s("Odd") + " c0",
                    "unknown variant `Odd`, expected one of `Unknown`, `NoEvidence`, `OriginalCpG`, `Both`"}));

// A flattened structure's embedded fields are read from values captured whole, with the stricter forms of that path.
INSTANTIATE_TEST_SUITE_P(
    FlattenedStructures, DecoderRefuses,
    testing::Values(
        RefusalCase{"array form", outcome<Flat>, "92 01 02", "invalid type: sequence, expected struct Flat"},
        RefusalCase{"binary", outcome<Flat>, "c4 01 05", "invalid type: byte array, expected struct Flat"},
        RefusalCase{"missing own field", outcome<Flat>, "81 a5 " + s("depth") + " 05", "missing field `cpg`"},
        RefusalCase{"repeated own field", outcome<Flat>, "82 a5 " + s("depth") + " 05 a5 " + s("depth") + " 05",
                    "duplicate field `depth`"},
        RefusalCase{"missing embedded field", outcome<Flat>,
                    "83 a5 " + s("depth") + " 05 a3 " + s("cpg") + " a1 43 ae " + s("region_entropy") + " 00",
                    "missing field `methylated`"},
        RefusalCase{"repeated embedded field", outcome<Flat>,
                    "85 a5 " + s("depth") + " 05 a3 " + s("cpg") + " a1 43 ae " + s("region_entropy") + " 00 aa " +
                        s("methylated") + " a7 " + s("Unknown") + " aa " + s("methylated") + " a7 " + s("Unknown"),
                    "duplicate field `methylated`"},
        RefusalCase{"data variant by bare name", outcome<Flat>,
                    "84 a5 " + s("depth") + " 05 a3 " + s("cpg") + " a1 43 ae " + s("region_entropy") + " 00 aa " +
                        s("methylated") + " ab " + s("OriginalCpG"),
                    "invalid type: unit variant, expected struct variant"},
        RefusalCase{"variant as an integer", outcome<Flat>,
                    "84 a5 " + s("depth") + " 05 a3 " + s("cpg") + " a1 43 ae " + s("region_entropy") + " 00 aa " +
                        s("methylated") + " 02",
                    "invalid type: integer `2`, expected string or map"},
        RefusalCase{"variant as binary name", outcome<Flat>,
                    "84 a5 " + s("depth") + " 05 a3 " + s("cpg") + " a1 43 ae " + s("region_entropy") + " 00 aa " +
                        s("methylated") + " c4 07 " + s("Unknown"),
                    "invalid type: byte array, expected string or map"},
        RefusalCase{"variant as an empty map", outcome<Flat>,
                    "84 a5 " + s("depth") + " 05 a3 " + s("cpg") + " a1 43 ae " + s("region_entropy") + " 00 aa " +
                        s("methylated") + " 80",
                    "invalid value: map, expected map with a single key"},
        RefusalCase{"unit variant with content", outcome<Flat>,
                    "84 a5 " + s("depth") + " 05 a3 " + s("cpg") + " a1 43 ae " + s("region_entropy") + " 00 aa " +
                        s("methylated") + " 81 a7 " + s("Unknown") + " 01",
                    "invalid type: integer `1`, expected unit"},
        RefusalCase{"struct variant with a surplus element", outcome<Flat>,
                    "84 a5 " + s("depth") + " 05 a3 " + s("cpg") + " a1 43 ae " + s("region_entropy") + " 00 aa " +
                        s("methylated") + " 81 ab " + s("OriginalCpG") + " 92 00 00",
                    "invalid length 2, expected 1 element in sequence"}));

// Contig is accepted as a name-then-length array, or as a map keyed by name in any order, by
// position, or by binary names.
TEST(DecoderAccepts, StructuresAsArraysOrMapsByNameOrPosition) {
    const Contig expected{"chr1", 5};
    EXPECT_EQ(decoded<Contig>("92 a4 " + s("chr1") + " 05"), expected);
    EXPECT_EQ(decoded<Contig>("82 a6 " + s("length") + " 05 a4 " + s("name") + " a4 " + s("chr1")), expected);
    // Positional keys in reverse order: 01 maps to the length and 00 to the name.
    EXPECT_EQ(decoded<Contig>("82 01 05 00 a4 " + s("chr1")), expected);
    // A positional key can be any unsigned width: uint 8 zero and uint 64 one select the same
    // fields as 00 and 01.
    EXPECT_EQ(decoded<Contig>("82 cc 00 a4 " + s("chr1") + " cf 00 00 00 00 00 00 00 01 05"), expected);
    EXPECT_EQ(decoded<Contig>("82 c4 04 " + s("name") + " a4 " + s("chr1") + " c4 06 " + s("length") + " 05"),
              expected);
    // Unknown keys (a name, a position past the fields) are skipped with their values, however nested.
    EXPECT_EQ(decoded<Contig>("84 a4 " + s("name") + " a4 " + s("chr1") + " 09 92 91 80 c4 01 00 a3 " + s("odd") +
                              " 81 a1 78 d4 01 02 a6 " + s("length") + " 05"),
              expected);
    // A string field takes binary holding UTF-8.
    EXPECT_EQ(decoded<Contig>("92 c4 04 " + s("chr1") + " 05"), expected);
}

// The map form may leave out optional fields, here giving only `me`, which sets the third of
// SequenceContext's five fields. Fields that have defaults may be missing from either form: "91 92
// 01 02" supplies only `sizes`, and the others stay at 1.0 and 0.0. An integer 3 is accepted for
// the floating-point third field.
TEST(DecoderAccepts, OptionalFieldsMissingFromTheMapFormAndDefaultsFromEither) {
    const SequenceContext context = decoded<SequenceContext>("81 a2 " + s("me") + " a1 43");
    EXPECT_EQ(context, (SequenceContext{std::nullopt, std::nullopt, Base::C, std::nullopt, std::nullopt}));
    EXPECT_EQ(decoded<Model>("91 92 01 02"), (Model{{1, 2}, 1.0, 0.0}));
    EXPECT_EQ(decoded<Model>("92 90 cb 40 00 00 00 00 00 00 00"), (Model{{}, 2.0, 0.0}));
    EXPECT_EQ(decoded<Model>("82 a1 62 03 a5 " + s("sizes") + " 90"), (Model{{}, 1.0, 3.0}));
}

// Each field takes any MessagePack integer width whose value fits: int 8 seven goes into a u8, an
// int 64 holding 4294967295 into a u32, and a positive fixint into an f64. The second row uses the
// maximum of each unsigned width, the int 64 minimum (a power of two, so exact as a double), and
// int 32 minimum for the i32.
TEST(DecoderAccepts, IntegersInAnyWidthThatFits) {
    EXPECT_EQ(decoded<Counts>("96 d0 07 d3 00 00 00 00 ff ff ff ff cd 00 01 03 c3 ff"),
              (Counts{7, 4294967295u, 1, 3.0, true, -1}));
    EXPECT_EQ(
        decoded<Counts>("96 cc ff ce ff ff ff ff cf ff ff ff ff ff ff ff ff d3 80 00 00 00 00 00 00 00 c2 d2 80 00 "
                        "00 00"),
        (Counts{255, 4294967295u, UINT64_MAX, -9223372036854775808.0, false, INT32_MIN}));
    // float 32 widens exactly
    EXPECT_EQ(decoded<Counts>("96 00 00 00 ca 3e 80 00 00 c2 00").ratio, 0.25);
}

// Enumerations accept a string or binary name, an index of any unsigned width, or a one-pair map
// keyed by name or index with a nil value. Call index 3 selects Both, whose map of fields is
// matched by name; the bare index 01 gives the unit variant NoEvidence.
TEST(DecoderAccepts, EnumerationsByNameIndexOrOnePairMap) {
    EXPECT_EQ(decoded<Base>("a1 43"), Base::C);
    EXPECT_EQ(decoded<Base>("c4 01 43"), Base::C);
    EXPECT_EQ(decoded<Base>("a7 " + s("Unknown")), Base::N);
    EXPECT_EQ(decoded<Base>("cc 04"), Base::N);
    EXPECT_EQ(decoded<Base>("81 a1 41 c0"), Base::A);
    EXPECT_EQ(decoded<Base>("81 03 c0"), Base::T);
    EXPECT_EQ(decoded<types::Strand>("a2 " + s("OB")), types::Strand::OB);
    EXPECT_EQ(decoded<types::Strand>("02"), types::Strand::Unknown);
    EXPECT_EQ(decoded<Call>("81 ab " + s("OriginalCpG") + " 91 cb 3f e0 00 00 00 00 00 00"),
              (Call{Call::Kind::OriginalCpG, {0.5}, {}}));
    EXPECT_EQ(decoded<Call>("81 03 82 ab " + s("denovo_beta") + " 01 ad " + s("original_beta") + " 00"),
              (Call{Call::Kind::Both, {}, {0.0, 1.0}}));
    EXPECT_EQ(decoded<Call>("01"), (Call{Call::Kind::NoEvidence, {}, {}}));
}

// Binary is read like an array of unsigned bytes: 02 becomes Base::G by its index, and ff becomes
// 255. Surplus bytes pass here even though a longer array is refused, and 80 gives 128 rather than
// starting a map.
TEST(DecoderAccepts, BinaryAsAListOfSmallIntegers) {
    EXPECT_EQ(decoded<Counts32>("c4 03 02 03 ff"), (Counts32{Base::G, 3, 255}));
    EXPECT_EQ(decoded<Counts32>("c4 04 02 03 04 09"), (Counts32{Base::G, 3, 4}));  // surplus bytes are ignored
    EXPECT_EQ(decoded<Model>("91 c4 00"), (Model{{}, 1.0, 0.0}));
    EXPECT_EQ(decoded<Model>("91 c4 02 01 80"), (Model{{1, 128}, 1.0, 0.0}));
}

// Flat has its own fields `depth` and `cpg`, plus an embedded struct holding `region_entropy`, an
// optional `genotype` and the Call `methylated`. The pairs may be interleaved in any order and use
// binary keys, and an unknown key's array value is skipped.
TEST(DecoderAccepts, FlattenedStructuresByNameWithTheEmbeddedFieldsFromCapturedValues) {
    const std::string own = "a5 " + s("depth") + " 05 a3 " + s("cpg") + " a1 43";
    const std::string entropy = "ae " + s("region_entropy") + " cb 3f e0 00 00 00 00 00 00";
    // Without genotype, with an ignored unknown pair holding an array, keys as binary.
    const Flat flat = decoded<Flat>("85 " + entropy + " a3 " + s("odd") + " 92 01 02 " + own + " c4 0a " +
                                    s("methylated") + " 81 ab " + s("OriginalCpG") + " 81 a4 " + s("beta") + " 01");
    // The omitted genotype decodes as nullopt, and the one-pair map gives OriginalCpG with its
    // beta of 1.0.
    EXPECT_EQ(flat, (Flat{5, "C", {0.5, std::nullopt, {Call::Kind::OriginalCpG, {1.0}, {}}}}));
    // Six pairs: the last is an unknown key 7 with nil, which is skipped. `methylated` maps
    // "Unknown" to an empty map, which this path accepts as unit content.
    const Flat with_genotype = decoded<Flat>("86 " + own + " " + entropy + " a8 " + s("genotype") + " 07 aa " +
                                             s("methylated") + " 81 a7 " + s("Unknown") + " 80 07 c0");
    EXPECT_EQ(with_genotype.extra.genotype, 7u);
    EXPECT_EQ(with_genotype.extra.methylated.kind, Call::Kind::Unknown);
}

// The limit counts containers, with the outer map as level 1 and arrays nesting below it.
TEST(DecoderDepth, SkipsNestingUpToTheLimitAndRefusesOneLevelMore) {
    // A map (level 1) whose unknown key holds arrays nested down to level `deepest`.
    const auto nested = [](int deepest) {
        Bytes bytes = from_hex("82 a4 " + s("name") + " a1 78 a3 " + s("odd"));
        // Each level before the deepest opens a one-element array; the deepest is empty, so the
        // arrays close without further bytes.
        for (int level = 2; level <= deepest; ++level) bytes.push_back(level == deepest ? 0x90 : 0x91);
        return bytes;
    };
    // For 1023, levels 2 to 1023 add 1022 array headers, which is the deepest the decoder accepts.
    Bytes ok = nested(1023);
    ok.insert(ok.end(), {0xa6, 'l', 'e', 'n', 'g', 't', 'h', 0x05});
    // The header starts at two pairs; it is raised to three to cover the appended `length`,
    // because without that pair the outcome would be "missing field `length`" instead of "ok".
    ok[0] = 0x83;
    EXPECT_EQ(outcome<Contig>(ok), "ok");
    // One more level fails on depth, even though the header was not patched.
    EXPECT_EQ(outcome<Contig>(nested(1024)), "depth limit exceeded");
}

TEST(DecoderDepth, LimitsRecursiveStructuresTo1023LevelsOfContainers) {
    // A node is a two-element array: a list of children followed by a value. Each level except the
    // last holds one child, and the nils after the innermost node close the outer nodes.
    const auto tree = [](int depth) {
        Bytes bytes;
        for (int level = 1; level < depth; ++level) bytes.insert(bytes.end(), {0x92, 0x91});
        bytes.insert(bytes.end(), {0x92, 0x90, 0xc0});
        for (int level = 1; level < depth; ++level) bytes.push_back(0xc0);
        return bytes;
    };
    // Each node costs two levels: its own array and its children's list.
    EXPECT_EQ(outcome<Node>(tree(511)), "ok");
    EXPECT_EQ(outcome<Node>(tree(512)), "depth limit exceeded");
    // 1025 nested one-element array headers give the depth refusal rather than any error about the
    // shape of a node.
    Bytes deep(1025, 0x91);
    EXPECT_EQ(outcome<std::vector<Node>>(deep), "depth limit exceeded");
}

// Each truncated Contig fails with a kind that shows whether a marker or its payload was cut
// short. In the cases, the empty input and "92 a1 78" stop before a marker, "a4 63 68" promises
// four string bytes but holds two, and "ce 00" has one of a uint 32's four bytes.
TEST(DecoderEnd, ReportsTheEndOfDataAsAReadErrorMarkedEndOfData) {
    const struct {
        std::string hex;
        mpk::ErrorKind kind;
        std::string message;
    } cases[] = {
        {"", mpk::ErrorKind::MarkerRead, "IO error while reading marker: unexpected end of data"},
        {"92 a4 63 68", mpk::ErrorKind::DataRead, "IO error while reading data: unexpected end of data"},
        {"92 a1 78", mpk::ErrorKind::MarkerRead, "IO error while reading marker: unexpected end of data"},
        {"92 a1 78 ce 00", mpk::ErrorKind::DataRead, "IO error while reading data: unexpected end of data"},
    };
    for (const auto& c : cases) {
        const Bytes bytes = from_hex(c.hex);
        mpk::MemorySource source(bytes);
        mpk::Decoder decoder(source);
        Contig contig;
        const mpk::DecodeStatus status = mpk::decode(decoder, contig);
        ASSERT_FALSE(status.ok()) << c.hex;
        EXPECT_EQ(status.error().kind(), c.kind) << c.hex;
        EXPECT_EQ(status.error().message(), c.message);
        EXPECT_TRUE(status.error().end_of_data());
        // The report chain lists the outer message and then the underlying end-of-data cause.
        EXPECT_EQ(status.error().to_report().chain(), (std::vector<std::string>{c.message, "unexpected end of data"}));
    }
}

// 05 fills the first optional and c0 empties the second. The two bytes of "a1 41" still remain, so
// reading either optional took no bytes beyond its own value.
TEST(DecoderLookAhead, LeavesTheNextValueUnreadAfterAnOptional) {
    const Bytes bytes = from_hex("05 c0 a1 41");
    mpk::MemorySource source(bytes);
    mpk::Decoder decoder(source);
    std::optional<std::uint32_t> present;
    std::optional<std::uint32_t> absent;
    ASSERT_TRUE(mpk::decode(decoder, present).ok());
    ASSERT_TRUE(mpk::decode(decoder, absent).ok());
    EXPECT_EQ(present, 5u);
    EXPECT_FALSE(absent.has_value());
    EXPECT_EQ(source.window().size(), 2u);
}

}  // namespace
}  // namespace meltova::codec_test
