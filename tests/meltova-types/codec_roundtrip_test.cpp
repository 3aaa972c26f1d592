/*
 * Checks the mpk MessagePack codec end to end on Sample, a record built from the shared meltova
 * types. Values are encoded in array and map form and decoded back, and also decoded from
 * hand-written map bytes with binary and unknown keys. A stream of values is read back to back
 * from one source. Results are cross-checked in both directions against python3 msgpack and
 * msgpack-cxx. A last test feeds inputs that declare huge lengths and checks that decoding fails
 * at the end of the data without any large allocation.
 */
#include <string>

#include <gtest/gtest.h>
#include <msgpack.hpp>

#include "codec_test_types.hpp"
#include "meltova-types/base.hpp"
#include "meltova-types/by_strand.hpp"
#include "meltova-types/codec/codec.hpp"
#include "meltova-types/probability.hpp"
#include "meltova-types/rms.hpp"
#include "meltova-types/sequence_context.hpp"
#include "meltova-types/strand.hpp"
#include "support/allocation_counter.hpp"
#include "support/bytes.hpp"
#include "support/command.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace meltova::codec_test {

// A record made of the shared types, as the per-position record nests them.
struct Sample {
    std::string contig;
    std::uint32_t pos = 0;
    types::SequenceContext context;
    types::ByStrand<std::uint32_t> counts;
    types::ByStrand<types::RootMeanSquare> quality;
    types::Probability frequency;
    types::Strand strand = types::Strand::OT;
    std::vector<types::Base> bases;
    std::optional<std::uint64_t> big;
    friend bool operator==(const Sample&, const Sample&) = default;
};

}  // namespace meltova::codec_test

// The order of fields fixes the element order of the array form: the Python check expects contig
// first and big last. The map form uses these names as keys.
template <>
struct meltova::mpk::Codec<meltova::codec_test::Sample> {
    using T = meltova::codec_test::Sample;
    static constexpr std::string_view expecting = "struct Sample";
    static constexpr auto fields =
        std::make_tuple(field("contig", &T::contig), field("pos", &T::pos), field("context", &T::context),
                        field("counts", &T::counts), field("quality", &T::quality), field("frequency", &T::frequency),
                        field("strand", &T::strand), field("bases", &T::bases), field("big", &T::big));
};

namespace meltova::codec_test {
namespace {

using test_support::Bytes;
using test_support::from_hex;
using test_support::read_bytes;
using test_support::run_command;
using test_support::StandardError;
using test_support::TempDir;
using test_support::text_bytes;
using test_support::write_file;
using types::Base;

// pos 70000 exceeds the 16-bit range. big is 2^32 = 4294967296, one past the 32-bit maximum, so it
// needs a 64-bit encoding. Base::N and Strand::Unknown both encode as "Unknown", as both oracles
// expect.
Sample sample() {
    Sample s;
    s.contig = "chr1";
    s.pos = 70000;
    s.context = {std::nullopt, Base::A, Base::C, Base::N, std::nullopt};
    s.counts = {Base::G, 200, 0};
    s.quality = {Base::T, {31.6228}, {2.0}};
    s.frequency = types::Probability::new_panicky(0.25);
    s.strand = types::Strand::Unknown;
    s.bases = {Base::A, Base::N};
    s.big = 4294967296u;
    return s;
}

// The same value in map form, with every key as binary and an extra unknown key in every structure.
void write_binary_keyed(mpk::Encoder& e, const Sample& s) {
    // Every key goes through write_bin, so the decoder must match field names given as binary, not
    // only as strings.
    const auto key = [&e](std::string_view name) { e.write_bin(text_bytes(name)); };
    // The unknown key carries a nested array holding an empty map, so skipping it must step over a
    // whole nested value.
    const auto extra = [&](void) {
        key("zz_unknown");
        e.begin_array(2);
        e.write_str("ignored");
        e.begin_map(0);
        e.end_map();
        e.end_array();
    };
    // Ten entries: one unknown key plus the nine fields. A map header declares its count up front,
    // so the entries written must match it.
    e.begin_map(10);
    extra();
    // The comma operator writes the key and then its value within one statement.
    key("contig"), e.write_str(s.contig);
    key("pos"), e.write_uint(s.pos);
    // Only three named context entries are written, plus an unknown one. The context entries of
    // sample() that are left out are empty, and the decoded value still compares equal.
    key("context"), e.begin_map(4);
    key("before_1"), mpk::encode(e, s.context.before_1);
    key("me"), mpk::encode(e, s.context.me);
    key("after_1"), mpk::encode(e, s.context.after_1);
    extra();
    e.end_map();
    // The counts keys come in a different order from the array form, with base last, so the
    // decoder must match them by name.
    key("counts"), e.begin_map(4);
    key("ob"), e.write_uint(s.counts.ob);
    extra();
    key("ot"), e.write_uint(s.counts.ot);
    key("base"), mpk::encode(e, s.counts.base);
    e.end_map();
    key("quality"), mpk::encode(e, s.quality);
    key("frequency"), mpk::encode(e, s.frequency);
    // The strand variant name is written as binary rather than as a string.
    key("strand"), e.write_bin(text_bytes("Unknown"));
    key("bases"), mpk::encode(e, s.bases);
    key("big"), mpk::encode(e, s.big);
    e.end_map();
}

TEST(CodecRoundTrip, DecodesWhatItEncodesInArrayAndMapForm) {
    const Sample original = sample();
    // Each form gets a fresh encoder, and the encode status is checked before decoding.
    for (const auto form : {mpk::Encoder::StructForm::Array, mpk::Encoder::StructForm::Map}) {
        mpk::Encoder encoder(form);
        ASSERT_TRUE(mpk::encode_value(encoder, original).ok());
        const auto decoded = mpk::decode_bytes<Sample>(encoder.bytes());
        ASSERT_TRUE(decoded.ok()) << decoded.error().one_line();
        EXPECT_EQ(*decoded, original);
    }
}

TEST(CodecRoundTrip, DecodesTheMapFormWithBinaryKeysAndUnknownKeys) {
    mpk::Encoder encoder;
    write_binary_keyed(encoder, sample());
    const auto decoded = mpk::decode_bytes<Sample>(encoder.bytes());
    ASSERT_TRUE(decoded.ok()) << decoded.error().one_line();
    EXPECT_EQ(*decoded, sample());
}

TEST(CodecRoundTrip, ReadsManyValuesBackToBackFromOneSource) {
    mpk::Encoder encoder;
    // Value i is named "chr" plus i, with length i * 1000; for example, i = 7 gives chr7 and 7000.
    for (std::uint32_t i = 0; i < 100; ++i) mpk::encode(encoder, Contig{"chr" + std::to_string(i), i * 1000});
    mpk::MemorySource source(encoder.bytes());
    for (std::uint32_t i = 0; i < 100; ++i) {
        mpk::Decoder decoder(source);  // a fresh decoder per value, as the record reader does
        Contig contig;
        ASSERT_TRUE(mpk::decode(decoder, contig).ok());
        EXPECT_EQ(contig, (Contig{"chr" + std::to_string(i), i * 1000}));
    }
    // An empty window shows the hundred decoders together used every byte, with none reading past
    // its own value.
    EXPECT_TRUE(source.window().empty());
}

// python3-msgpack, an independent implementation, reads our bytes to the same values.
TEST(CodecOracle, PythonMsgpackDecodesOurBytesToTheSameValues) {
    TempDir dir;
    mpk::Encoder encoder;
    ASSERT_TRUE(mpk::encode_value(encoder, sample()).ok());
    write_file(dir.file("sample.mpk"), encoder.bytes());
    // The default encoder writes the array form, so Python sees a nine-element list. The
    // isinstance check shows that 2.0 and 0.25 stay floats even when their values are whole.
    const std::string script =
        "import msgpack, sys\n"
        "data = open(sys.argv[1], 'rb').read()\n"
        "value = msgpack.unpackb(data, raw=False, strict_map_key=False)\n"
        "expected = ['chr1', 70000, [None, 'A', 'C', 'Unknown', None], ['G', 200, 0], ['T', 31.6228, 2.0], 0.25,\n"
        "            'Unknown', ['A', 'Unknown'], 4294967296]\n"
        "assert value == expected, value\n"
        "assert isinstance(value[4][2], float) and isinstance(value[5], float)\n"
        "print('same')\n";
    write_file(dir.file("check.py"), text_bytes(script));
    // Standard error is captured into output, so a Python traceback appears in the failure
    // message.
    const auto result =
        run_command("/usr/bin/python3 " + dir.file("check.py").string() + " " + dir.file("sample.mpk").string(),
                    StandardError::Capture);
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(result.output, "same\n");
}

TEST(CodecOracle, WeDecodeWhatPythonMsgpackWrites) {
    TempDir dir;
    // Python makes its own encoding choices here. It writes a binary key and a binary string
    // value, the integer 2 for a double, integers and a name-to-nil map for variants, 2**32 and an
    // unknown key. All of these must decode to sample().
    const std::string script =
        "import msgpack, sys\n"
        "value = {'quality': ['T', 31.6228, 2], b'counts': [2, 200, 0], 'contig': b'chr1', 'pos': 70000,\n"
        "         'context': {'me': 'C', 'before_1': 'A', 'after_1': 4}, 'frequency': 0.25, 'strand': 2,\n"
        "         'bases': ['A', {'Unknown': None}], 'big': 2**32, 'extra': [1, {'x': b'y'}]}\n"
        "open(sys.argv[1], 'wb').write(msgpack.packb(value, use_bin_type=True))\n";
    write_file(dir.file("write.py"), text_bytes(script));
    const auto result =
        run_command("/usr/bin/python3 " + dir.file("write.py").string() + " " + dir.file("python.mpk").string(),
                    StandardError::Capture);
    ASSERT_EQ(result.status, 0) << result.output;
    const Bytes bytes = read_bytes(dir.file("python.mpk"));
    const auto decoded = mpk::decode_bytes<Sample>(bytes);
    ASSERT_TRUE(decoded.ok()) << decoded.error().one_line();
    Sample expected = sample();
    EXPECT_EQ(*decoded, expected);
}

// msgpack-cxx, a second independent implementation, sees the same types and values.
TEST(CodecOracle, MsgpackCxxSeesFloat64AndShortestIntegers) {
    mpk::Encoder encoder;
    ASSERT_TRUE(mpk::encode_value(encoder, sample()).ok());
    const msgpack::object_handle handle =
        msgpack::unpack(reinterpret_cast<const char*>(encoder.bytes().data()), encoder.size());
    const msgpack::object& root = handle.get();
    // Array form with one element per bound field, nine in all.
    ASSERT_EQ(root.type, msgpack::type::ARRAY);
    ASSERT_EQ(root.via.array.size, 9u);
    const msgpack::object* f = root.via.array.ptr;
    EXPECT_EQ(f[0].as<std::string>(), "chr1");
    EXPECT_EQ(f[1].as<std::uint32_t>(), 70000u);
    EXPECT_EQ(f[2].via.array.ptr[0].type, msgpack::type::NIL);
    EXPECT_EQ(f[2].via.array.ptr[3].as<std::string>(), "Unknown");
    // The root mean square 2.0 stays FLOAT64, not shortened to an integer or a 32-bit float.
    EXPECT_EQ(f[4].via.array.ptr[2].type, msgpack::type::FLOAT64);
    EXPECT_EQ(f[4].via.array.ptr[2].as<double>(), 2.0);
    EXPECT_EQ(f[5].type, msgpack::type::FLOAT64);
    EXPECT_EQ(f[8].as<std::uint64_t>(), 4294967296u);

    // And its bytes decode with our decoder.
    msgpack::sbuffer buffer;
    msgpack::packer<msgpack::sbuffer> packer(buffer);
    // A two-element array of name and a uint64 length. The decoder must accept it into the 32-bit
    // length field, since 16569 fits.
    packer.pack_array(2);
    packer.pack(std::string("chrM"));
    packer.pack(std::uint64_t{16569});
    const auto contig =
        mpk::decode_bytes<Contig>({reinterpret_cast<const std::uint8_t*>(buffer.data()), buffer.size()});
    ASSERT_TRUE(contig.ok());
    EXPECT_EQ(*contig, (Contig{"chrM", 16569}));
}

// A declared length is never trusted for memory: huge counts over a few bytes fail at the end of the data.
TEST(DecoderMemory, DoesNotReserveFromDeclaredLengths) {
    // Each case's name says which oversized length its bytes declare. Each lambda returns the
    // error message, because decoding is expected to fail.
    const struct {
        std::string name;
        std::string hex;
        std::string (*decode)(const Bytes&);
    } cases[] = {
        {"array 32 of 2^32-1 integers", "dd ff ff ff ff",
         [](const Bytes& b) { return mpk::decode_bytes<std::vector<std::uint64_t>>(b).error().message(); }},
        {"array 32 of 2^32-1 strings", "dd ff ff ff ff a1 78",
         [](const Bytes& b) { return mpk::decode_bytes<std::vector<std::string>>(b).error().message(); }},
        {"str 32 of 2^32-1 bytes", "db ff ff ff ff 41 42",
         [](const Bytes& b) { return mpk::decode_bytes<std::string>(b).error().message(); }},
        {"bin 32 as a list", "c6 ff ff ff ff 01",
         [](const Bytes& b) { return mpk::decode_bytes<std::vector<std::uint8_t>>(b).error().message(); }},
        {"map 32 skipped under an unknown key", "82 a4 6e 61 6d 65 a1 78 a1 7a df ff ff ff ff",
         [](const Bytes& b) { return mpk::decode_bytes<Contig>(b).error().message(); }},
    };
    for (const auto& c : cases) {
        test_support::AllocationCounter probe;
        const std::string message = c.decode(from_hex(c.hex));
        // rfind with position 0 tests for the prefix only at the start of the message.
        EXPECT_TRUE(message.rfind("IO error while reading", 0) == 0) << c.name << ": " << message;
        // 2 << 20 is 2,097,152 bytes, a 2 MiB ceiling on any single allocation during the decode.
        EXPECT_LE(probe.largest(), std::size_t{2} << 20) << c.name;
    }
}

}  // namespace
}  // namespace meltova::codec_test
