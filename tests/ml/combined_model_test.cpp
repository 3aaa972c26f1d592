/*
 * Tests writing and reading combined model files. save_combined_model and CombinedModelWriter
 * store a MeltovaFlatModel as MessagePack inside an LZ4 frame. load_combined_model reads one back
 * from a path or, given std::nullopt, from the bytes it is handed, such as the built-in model. The
 * local helpers compress content into frames and hand-encode models with a chosen number of
 * fields, so tests can feed short arrays, map form, damaged files, several frames and trailing
 * content. Some tests run the lz4 tool, python3 with msgpack and strace through std::system; the
 * strace test skips itself when strace cannot run.
 */
#include "call/ml/combined_model.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "call/ml/builtin_model.hpp"
#include "call/ml/combined_model_writer.hpp"
#include "meltova-types/codec/byte_sink.hpp"
#include "meltova-types/codec/codec.hpp"
#include "meltova-types/codec/lz4_frame_writer.hpp"
#include "model_support.hpp"
#include "utils/log_config.hpp"
#include "utils/setup_logging.hpp"

namespace meltova::call::ml {
namespace {

using meltova::ml::MeltovaFlatModel;
using meltova::ml::MlFeatureSet;
using meltova::ml::PlattScaling;
using ml_test::TempDir;

// Reads the whole file as raw bytes; a file that cannot be opened yields an empty vector.
std::vector<std::uint8_t> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const std::string& path, std::span<const std::uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Compresses MessagePack content into one frame with the model file's settings.
std::vector<std::uint8_t> frame(std::span<const std::uint8_t> content) {
    // The writer takes ownership of the sink, so a raw pointer is kept to read the bytes back.
    // They are read only after finish, while the writer, and with it the sink, is still alive.
    auto sink = std::make_unique<mpk::VectorSink>();
    mpk::VectorSink* bytes = sink.get();
    auto writer = mpk::Lz4FrameWriter::create(std::move(sink), mpk::Lz4FrameSettings::model_file());
    // EXPECT rather than ASSERT, because gtest's fatal assertions only work in functions that
    // return void.
    EXPECT_TRUE(writer.ok());
    EXPECT_TRUE((*writer)->write(content).ok());
    EXPECT_TRUE((*writer)->finish().ok());
    return bytes->bytes();
}

// The first `n` fields of a model in array form, the Platt pairs (2, -1), (3, -2), (4, -3) and "Simple".
std::vector<std::uint8_t> model_array(std::uint32_t n) {
    const MeltovaFlatModel model = ml_test::small_model({2, -1}, {3, -2}, {4, -3}, MlFeatureSet::Simple);
    mpk::Encoder encoder;
    // Writes the fields in the model's order and stops after n, so n = 3 gives only the three
    // forests and n = 7 the whole model. Fields from the eighth on are nils, which leave an
    // oversized array otherwise valid.
    encoder.begin_array(n);
    if (n > 0) mpk::encode(encoder, model.cpg);
    if (n > 1) mpk::encode(encoder, model.denovo);
    if (n > 2) mpk::encode(encoder, model.others);
    if (n > 3) mpk::encode(encoder, model.cpg_platt);
    if (n > 4) mpk::encode(encoder, model.denovo_platt);
    if (n > 5) mpk::encode(encoder, model.others_platt);
    if (n > 6) mpk::encode(encoder, model.feature_set);
    for (std::uint32_t extra = 7; extra < n; ++extra) encoder.write_nil();
    encoder.end_array();
    return {encoder.bytes().begin(), encoder.bytes().end()};
}

std::string context_for(const std::string& path) { return "Failed to load combined model from \"" + path + "\""; }

// Compares the metadata of all three forests but only the node arrays of cpg and the tree sizes of
// others, along with the three Platt pairs and the feature set.
void expect_same_model(const MeltovaFlatModel& actual, const MeltovaFlatModel& expected) {
    EXPECT_EQ(actual.cpg.meta(), expected.cpg.meta());
    EXPECT_EQ(actual.denovo.meta(), expected.denovo.meta());
    EXPECT_EQ(actual.others.meta(), expected.others.meta());
    EXPECT_TRUE(std::ranges::equal(actual.cpg.nodes(), expected.cpg.nodes()));
    EXPECT_TRUE(std::ranges::equal(actual.others.tree_sizes(), expected.others.tree_sizes()));
    EXPECT_EQ(actual.cpg_platt, expected.cpg_platt);
    EXPECT_EQ(actual.denovo_platt, expected.denovo_platt);
    EXPECT_EQ(actual.others_platt, expected.others_platt);
    EXPECT_EQ(actual.feature_set, expected.feature_set);
}

TEST(CombinedModelFile, WriterProducesAModelFrameThatStandardToolsRead) {
    const TempDir dir;
    const std::string path = dir.file("model.mpk.lz4");
    const MeltovaFlatModel model = ml_test::small_model({-12.06979, 9.636898});
    ASSERT_TRUE(save_combined_model(model, path).ok());

    const std::vector<std::uint8_t> bytes = read_bytes(path);
    const std::vector<std::uint8_t> start = {0x04, 0x22, 0x4D, 0x18, 0x54, 0x40};
    ASSERT_GE(bytes.size(), start.size());
    // The file must start with these six fixed bytes and must pass the lz4 tool's integrity test.
    EXPECT_TRUE(std::equal(start.begin(), start.end(), bytes.begin()));
    EXPECT_EQ(std::system(("lz4 -t -q '" + path + "'").c_str()), 0);

    const std::string script = dir.file("check.py");
    // The script prints the array length, the last field and the first number of the fourth field.
    // "7 Standard -12.06979" means seven fields, the feature set stored as the text Standard, and
    // the first value of the cpg Platt pair.
    std::ofstream(script) << "import msgpack, sys\n"
                             "v = msgpack.unpackb(sys.stdin.buffer.read(), raw=False)\n"
                             "print(len(v), v[-1], v[3][0])\n";
    const std::string out = dir.file("out.txt");
    const std::string command = "lz4 -dc '" + path + "' | /usr/bin/python3 '" + script + "' > '" + out + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream result(out);
    std::string line;
    std::getline(result, line);
    EXPECT_EQ(line, "7 Standard -12.06979");

    // An empty byte span goes with the path, so the model comes from the file.
    auto loaded = load_combined_model(path, {});
    ASSERT_TRUE(loaded.ok()) << loaded.error().one_line();
    expect_same_model(*loaded, model);
}

// A forest of `n` single-leaf trees with varied means: about 10 bytes per tree once encoded.
grovekit::FlatForest leaves(std::uint32_t n, float step) {
    std::vector<grovekit::FlatNode> nodes;
    for (std::uint32_t i = 0; i < n; ++i) nodes.push_back({-1, -1, 0, static_cast<float>(i % 1009) * step});
    return *grovekit::FlatForest::from_compact({n, 55, 1, 0}, std::vector<std::uint32_t>(n, 1), nodes);
}

// A model written while its forests are given one at a time holds the bytes of the whole model written in one go,
// also when the forests end inside a block and span several, and on any number of threads.
TEST(CombinedModelFile, WriterGivenTheFieldsInStepsWritesTheModelOfOneGo) {
    const TempDir dir;
    MeltovaFlatModel model = ml_test::small_model({2, -1}, {3, -2}, {4, -3}, MlFeatureSet::Simple);
    // At roughly 10 bytes per tree, the 9000 + 333 + 14000 = 23333 trees give about 233 KB of
    // encoding. The assertion below requires that to exceed 3 × 65536 = 196608 bytes.
    model.cpg = leaves(9000, 0.001F);
    model.denovo = leaves(333, 0.002F);
    model.others = leaves(14000, 0.003F);
    mpk::Encoder encoder;
    ASSERT_TRUE(mpk::encode_value(encoder, model).ok());
    ASSERT_GT(encoder.size(), std::size_t{3} * 65536);

    const std::string whole = dir.file("whole.mpk.lz4");
    ASSERT_TRUE(save_combined_model(model, whole).ok());
    // The file written in one go is the reference that every stepped write must reproduce byte for
    // byte.
    const std::vector<std::uint8_t> expected = read_bytes(whole);
    EXPECT_TRUE(load_combined_model(whole, {}).ok());
    // A one-thread and a three-thread writer are both checked. The inner scope destroys the writer
    // before the file is read back.
    for (const std::size_t threads : {1, 3}) {
        const std::string path = dir.file("steps.mpk.lz4");
        {
            auto writer = CombinedModelWriter::create(path, threads);
            ASSERT_TRUE(writer.ok());
            // Each call raises the field count by one, so the forests arrive one at a time; finish
            // is then handed the model again and completes the file.
            for (std::size_t fields = 1; fields <= 3; ++fields) ASSERT_TRUE(writer->write_fields(model, fields).ok());
            ASSERT_TRUE(std::move(*writer).finish(model).ok());
        }
        // Comparing inside EXPECT_TRUE keeps the failure message to the thread count instead of
        // printing two large byte vectors.
        EXPECT_TRUE(read_bytes(path) == expected) << threads;
    }
    // The content is the model's encoding.
    const std::string plain = dir.file("plain");
    ASSERT_EQ(std::system(("lz4 -dcq '" + whole + "' > '" + plain + "'").c_str()), 0);
    // The decompressed content is exactly encode_value's output, with nothing before or after it.
    EXPECT_TRUE(std::ranges::equal(read_bytes(plain), encoder.bytes()));
}

TEST(CombinedModelFile, WriterDroppedBeforeFinishingLeavesNoFile) {
    const TempDir dir;
    const std::string path = dir.file("dropped.mpk.lz4");
    {
        auto writer = CombinedModelWriter::create(path, 1);
        ASSERT_TRUE(writer.ok());
        ASSERT_TRUE(writer->write_fields(ml_test::small_model(), 2).ok());
    }
    // Two fields were written but finish never ran, and no file, not even a partial one, is left
    // at the path.
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(CombinedModelFile, ArraysOfThreeToSevenFieldsLoadWithDefaultsForTheMissingOnes) {
    const TempDir dir;
    // n runs from 3 (the forests alone) to 7 (the full model), and each field beyond a short array
    // takes its default. For example, n = 5 keeps the cpg and denovo Platt pairs but leaves
    // others_platt at PlattScaling{} and the feature set at Standard.
    for (std::uint32_t n = 3; n <= 7; ++n) {
        const std::string path = dir.file("model" + std::to_string(n));
        write_bytes(path, frame(model_array(n)));
        auto loaded = load_combined_model(path, {});
        ASSERT_TRUE(loaded.ok()) << n << ": " << loaded.error().one_line();
        EXPECT_EQ(loaded->cpg.meta().n_features, 50U);
        EXPECT_EQ(loaded->cpg_platt, (n > 3 ? PlattScaling{2, -1} : PlattScaling{}));
        EXPECT_EQ(loaded->denovo_platt, (n > 4 ? PlattScaling{3, -2} : PlattScaling{}));
        EXPECT_EQ(loaded->others_platt, (n > 5 ? PlattScaling{4, -3} : PlattScaling{}));
        EXPECT_EQ(loaded->feature_set, n > 6 ? MlFeatureSet::Simple : MlFeatureSet::Standard);
    }
}

TEST(CombinedModelFile, MapFormLoadsAndSkipsUnknownKeys) {
    const MeltovaFlatModel model = ml_test::small_model({2, -1}, {3, -2}, {4, -3}, MlFeatureSet::Simple);
    mpk::Encoder encoder(mpk::Encoder::StructForm::Map);
    // Five entries: the three forests, denovo_platt, and an unknown "comment" key whose string
    // value is skipped. cpg_platt, others_platt and feature_set are absent and come out as
    // defaults.
    encoder.begin_map(5);
    encoder.write_str("cpg");
    mpk::encode(encoder, model.cpg);
    encoder.write_str("comment");
    encoder.write_str("skipped");
    encoder.write_str("denovo");
    mpk::encode(encoder, model.denovo);
    encoder.write_str("others");
    mpk::encode(encoder, model.others);
    encoder.write_str("denovo_platt");
    mpk::encode(encoder, model.denovo_platt);
    encoder.end_map();
    auto loaded = load_combined_model(std::nullopt, frame(encoder.bytes()));
    ASSERT_TRUE(loaded.ok()) << loaded.error().one_line();
    EXPECT_EQ(loaded->cpg_platt, PlattScaling{});
    EXPECT_EQ(loaded->denovo_platt, (PlattScaling{3, -2}));
    EXPECT_EQ(loaded->feature_set, MlFeatureSet::Standard);

    encoder.clear();
    // The same encoder, once cleared, encodes the full model. Its first byte is checked before the
    // model is loaded back and compared field by field.
    ASSERT_TRUE(mpk::encode_value(encoder, model).ok());
    EXPECT_EQ(encoder.bytes()[0], 0x87);
    auto whole = load_combined_model(std::nullopt, frame(encoder.bytes()));
    ASSERT_TRUE(whole.ok()) << whole.error().one_line();
    expect_same_model(*whole, model);
}

TEST(CombinedModelFile, ReportsEachFailureWithItsChain) {
    const TempDir dir;
    const std::string missing = dir.file("missing.mpk.lz4");
    const std::string directory = dir.file("a_directory");
    std::filesystem::create_directory(directory);
    const std::string plain = dir.file("plain.mpk");
    write_bytes(plain, model_array(7));
    const std::vector<std::uint8_t> good = frame(model_array(7));
    const std::string truncated = dir.file("truncated.mpk.lz4");
    // The truncated file keeps half the frame, while cut_end drops only the last four bytes.
    write_bytes(truncated, std::span(good).first(good.size() / 2));
    const std::string cut_end = dir.file("cut_end.mpk.lz4");
    write_bytes(cut_end, std::span(good).first(good.size() - 4));
    std::vector<std::uint8_t> damaged = good;
    damaged.back() ^= 0xFF;  // the content checksum
    const std::string bad_checksum = dir.file("checksum.mpk.lz4");
    write_bytes(bad_checksum, damaged);
    const std::string two = dir.file("two.mpk.lz4");
    write_bytes(two, frame(model_array(2)));
    const std::string eight = dir.file("eight.mpk.lz4");
    write_bytes(eight, frame(model_array(8)));
    mpk::Encoder lower;
    lower.begin_array(7);
    const MeltovaFlatModel model = ml_test::small_model();
    // The comma operator only sequences the calls. Six fields are written normally, then the
    // feature set is given in lower case to show that variant names must match exactly.
    mpk::encode(lower, model.cpg), mpk::encode(lower, model.denovo), mpk::encode(lower, model.others);
    mpk::encode(lower, model.cpg_platt), mpk::encode(lower, model.denovo_platt), mpk::encode(lower, model.others_platt);
    lower.write_str("standard");
    lower.end_array();
    const std::string lower_case = dir.file("lower.mpk.lz4");
    write_bytes(lower_case, frame(lower.bytes()));
    // Two models joined with `cat`, two in one frame, and a model followed by a nil in its frame.
    const std::vector<std::uint8_t> content = model_array(7);
    // Two complete frames back to back, as cat would join two files.
    std::vector<std::uint8_t> joined_bytes = good;
    joined_bytes.insert(joined_bytes.end(), good.begin(), good.end());
    const std::string joined = dir.file("joined.mpk.lz4");
    write_bytes(joined, joined_bytes);
    std::vector<std::uint8_t> two_models = content;
    two_models.insert(two_models.end(), content.begin(), content.end());
    const std::string one_frame = dir.file("one_frame.mpk.lz4");
    write_bytes(one_frame, frame(two_models));
    std::vector<std::uint8_t> with_nil = content;
    with_nil.push_back(0xc0);
    const std::string nil_after = dir.file("nil_after.mpk.lz4");
    write_bytes(nil_after, frame(with_nil));
    // The offset in the message is the size of one encoded model, where the second value starts.
    // For the joined file it is the same, since the contents of the frames are read as one stream.
    const auto more_than_one = [&content](const std::string& path) {
        return "Bytes after the combined model of \"" + path +
               "\" are not allowed: a model file holds one model (from byte " + std::to_string(content.size()) +
               " of the decompressed content on)";
    };

    const std::string load = "Failed to load combined model";
    const std::string deserialize = "Failed to deserialize combined model";
    const struct {
        std::string path;
        std::vector<std::string> chain;  // outermost first; a last empty entry means "any cause"
    } cases[] = {
        {missing, {context_for(missing), "Model file does not exist"}},
        {directory, {context_for(directory), "Failed to read model file", "Is a directory (os error 21)"}},
        {plain, {context_for(plain), load, deserialize, ""}},
        {truncated, {context_for(truncated), load, deserialize, ""}},
        {cut_end, {context_for(cut_end), load, deserialize, ""}},
        {bad_checksum, {context_for(bad_checksum), load, deserialize, ""}},
        {two,
         {context_for(two), load, deserialize, "invalid length 2, expected struct MeltovaFlatModel with 7 elements"}},
        {eight, {context_for(eight), load, deserialize, "array had incorrect length, expected 7"}},
        {lower_case,
         {context_for(lower_case), load, deserialize,
          "unknown variant `standard`, expected one of `Standard`, `Simple`"}},
        {joined, {context_for(joined), load, deserialize, more_than_one(joined)}},
        {one_frame, {context_for(one_frame), load, deserialize, more_than_one(one_frame)}},
        {nil_after, {context_for(nil_after), load, deserialize, more_than_one(nil_after)}},
    };
    for (const auto& c : cases) {
        // Built-in bytes are passed along with each path, yet every case fails, so a given path is
        // what gets loaded and the bytes do not stand in for it.
        auto loaded = load_combined_model(c.path, ml::builtin_model_bytes());
        ASSERT_FALSE(loaded.ok()) << c.path;
        std::vector<std::string> chain = loaded.error().chain();
        // A trailing empty entry turns the check into a prefix match. For example, an actual chain
        // of five entries is cut to the expected four and its last entry blanked before comparing.
        if (c.chain.back().empty()) {
            // Keeps resize from padding a chain that is shorter than expected.
            ASSERT_GE(chain.size(), c.chain.size()) << loaded.error().one_line();
            chain.resize(c.chain.size());
            chain.back().clear();
        }
        EXPECT_EQ(chain, c.chain) << c.path;
    }
}

// The content of the frames is the one model, however the frames cut it: skippable and empty frames add nothing.
TEST(CombinedModelFile, LoadsOneModelAcrossFramesBesideSkippableAndEmptyOnes) {
    const std::vector<std::uint8_t> content = model_array(7);
    const std::span<const std::uint8_t> whole(content);
    const std::vector<std::uint8_t> skippable = {0x50, 0x2A, 0x4D, 0x18, 0x02, 0x00, 0x00, 0x00, 0xAB, 0xCD};
    // A frame holding no content at all.
    const std::vector<std::uint8_t> empty = frame({});
    const auto join = [](std::initializer_list<std::vector<std::uint8_t>> parts) {
        std::vector<std::uint8_t> out;
        for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
        return out;
    };
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"inside skippable frames", join({skippable, frame(content), skippable})},
        {"an empty frame after", join({frame(content), empty})},
        {"cut in two frames",
         join({frame(whole.first(content.size() / 2)), skippable, frame(whole.subspan(content.size() / 2))})},
    };
    const TempDir dir;
    for (const auto& c : cases) {
        const std::string path = dir.file("model.mpk.lz4");
        write_bytes(path, c.bytes);
        auto loaded = load_combined_model(path, {});
        ASSERT_TRUE(loaded.ok()) << c.name << ": " << loaded.error().one_line();
        // Simple is the last field model_array(7) writes, and leaving it out would give Standard,
        // so seeing it shows the decoder reached the end of the content.
        EXPECT_EQ(loaded->feature_set, MlFeatureSet::Simple) << c.name;
    }
}

TEST(CombinedModelFile, BuiltInBytesFailWithoutFileContext) {
    const std::vector<std::uint8_t> garbage = {0x97, 0x01, 0x02};
    // Without a path there is no file context, so the chain starts directly with the deserialize
    // failure.
    auto loaded = load_combined_model(std::nullopt, garbage);
    ASSERT_FALSE(loaded.ok());
    const std::vector<std::string> chain = loaded.error().chain();
    ASSERT_GE(chain.size(), 2U);
    EXPECT_EQ(chain[0], "Failed to deserialize combined model");
}

TEST(CombinedModelFile, LogsWhereTheModelCameFrom) {
    // Logging is switched to the filter built from true, so the messages of one load from a path
    // and one from bytes are captured on stderr. The filter built from false is put back right
    // after capturing.
    log::reconfigure({build_log_filter(true, nullptr), false, false});
    const TempDir dir;
    const std::string path = dir.file("model.mpk.lz4");
    ASSERT_TRUE(save_combined_model(ml_test::small_model(), path).ok());
    testing::internal::CaptureStderr();
    EXPECT_TRUE(load_combined_model(path, {}).ok());
    EXPECT_TRUE(load_combined_model(std::nullopt, read_bytes(path)).ok());
    const std::string log = testing::internal::GetCapturedStderr();
    log::reconfigure({build_log_filter(false, nullptr), false, false});
    EXPECT_NE(log.find("Loaded combined model from file"), std::string::npos) << log;
    EXPECT_NE(log.find(path), std::string::npos) << log;
    EXPECT_NE(log.find("Loaded built-in combined model"), std::string::npos) << log;
}

TEST(BuiltinModel, IsTheModelFileOfTheRepository) {
    // MELTOVA_BUILTIN_MODEL is the path of the model file. The embedded bytes must equal that file
    // and decode to the same model.
    const std::vector<std::uint8_t> file = read_bytes(MELTOVA_BUILTIN_MODEL);
    const std::span<const std::uint8_t> builtin = builtin_model_bytes();
    ASSERT_FALSE(file.empty());
    EXPECT_TRUE(std::ranges::equal(builtin, file));
    auto from_file = load_combined_model(std::string(MELTOVA_BUILTIN_MODEL), {});
    ASSERT_TRUE(from_file.ok()) << from_file.error().one_line();
    auto embedded = load_combined_model(std::nullopt, builtin);
    ASSERT_TRUE(embedded.ok()) << embedded.error().one_line();
    expect_same_model(*embedded, *from_file);
    // These counts equal the StandardFeatures column counts for cpg, denovo and others (55, 56,
    // 54) that the feature tests check.
    EXPECT_EQ(embedded->cpg.meta().n_features, 55U);
    EXPECT_EQ(embedded->denovo.meta().n_features, 56U);
    EXPECT_EQ(embedded->others.meta().n_features, 54U);
}

// Run under strace by the test below: loads the built-in model and nothing else.
TEST(BuiltinModel, DecodesFromMemory) { EXPECT_TRUE(load_combined_model(std::nullopt, builtin_model_bytes()).ok()); }

TEST(BuiltinModel, LoadsWithoutOpeningAnyModelFile) {
    // Runs strace on /bin/true first and skips when that fails, for example where tracing is not
    // permitted.
    if (std::system("strace -o /dev/null /bin/true > /dev/null 2>&1") != 0) {
        GTEST_SKIP() << "strace is not available or may not trace here";
    }
    const TempDir dir;
    const std::string trace = dir.file("trace.txt");
    // Reruns this same test program through /proc/self/exe, limited by --gtest_filter to
    // DecodesFromMemory. strace -f follows every thread and child and logs only openat calls.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // The leak checker cannot run under ptrace.
    const std::string command = "ASAN_OPTIONS=detect_leaks=0 strace -f -e trace=openat -o '" + trace + "' '" + self +
                                "' --gtest_filter=BuiltinModel.DecodesFromMemory > /dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(trace);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Some openat must appear, so an empty trace cannot pass the checks below by default.
    EXPECT_NE(text.find("openat"), std::string::npos);
    const std::string name = std::filesystem::path(MELTOVA_BUILTIN_MODEL).filename().string();
    // Neither the model file's name nor any .mpk.lz4 name may show up among the traced opens.
    EXPECT_EQ(text.find(name), std::string::npos) << text;
    EXPECT_EQ(text.find(".mpk.lz4"), std::string::npos) << text;
}

}  // namespace
}  // namespace meltova::call::ml
