// Throughput of the MessagePack codec and the LZ4 frame streams on records shaped like the per-position record.

#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "meltova-types/base.hpp"
#include "meltova-types/by_strand.hpp"
#include "meltova-types/codec/byte_sink.hpp"
#include "meltova-types/codec/codec.hpp"
#include "meltova-types/codec/lz4_frame_source.hpp"
#include "meltova-types/codec/lz4_frame_writer.hpp"
#include "meltova-types/probability.hpp"
#include "meltova-types/rms.hpp"
#include "meltova-types/sequence_context.hpp"
#include "meltova-types/strand.hpp"

namespace {

using namespace meltova;
using types::Base;

// One allele of a position; the Codec specialisation below encodes and decodes it field by field.
struct Allele {
    Base base = Base::N;
    std::uint32_t depth = 0;
    types::ByStrand<std::uint32_t> strand_count;
    types::ByStrand<types::RootMeanSquare> baseq;
    types::Probability frequency;
    std::optional<double> score;
};

// One position with its alleles and filter names, encoded through its own Codec specialisation,
// which in turn encodes each Allele.
struct Position {
    std::string contig;
    std::uint32_t pos = 0;
    types::SequenceContext context;
    std::vector<Allele> alleles;
    std::vector<std::string> filters;
    types::Strand strand = types::Strand::OT;
};

}  // namespace

// Pairs each Allele member with a field key; `expecting` is the label the specialisation carries
// alongside them.
template <>
struct meltova::mpk::Codec<Allele> {
    static constexpr std::string_view expecting = "struct Allele";
    static constexpr auto fields = std::make_tuple(
        field("base", &Allele::base), field("depth", &Allele::depth), field("strand_count", &Allele::strand_count),
        field("baseq", &Allele::baseq), field("frequency", &Allele::frequency), field("score", &Allele::score));
};

// Lists Position's members in the same way, with `alleles` and `filters` holding nested vectors.
template <>
struct meltova::mpk::Codec<Position> {
    static constexpr std::string_view expecting = "struct Position";
    static constexpr auto fields = std::make_tuple(
        field("contig", &Position::contig), field("pos", &Position::pos), field("context", &Position::context),
        field("alleles", &Position::alleles), field("filters", &Position::filters), field("strand", &Position::strand));
};

namespace {

// Records differ slightly by index: pos is 1,000,000 + i, the first allele's depth is 40 + i % 7
// (40 to 46), and every third record (i = 0, 3, 6, …) gets a filter.
Position position(std::uint32_t i) {
    Position p;
    p.contig = "chr17";
    p.pos = 1000000 + i;
    p.context = {Base::A, Base::C, Base::G, Base::T, std::nullopt};
    p.alleles = {
        {Base::C, 40 + i % 7, {Base::C, 20, 20}, {Base::C, {35.2}, {36.1}}, types::Probability::new_panicky(0.9), 0.97},
        {Base::T, 3, {Base::T, 3, 0}, {Base::T, {30.0}, {0.0}}, types::Probability::new_panicky(0.1), std::nullopt}};
    if (i % 3 == 0) p.filters = {"LowQual"};
    return p;
}

// Encodes count records back to back into one encoder and copies its bytes out as a single buffer.
std::vector<std::uint8_t> encoded_stream(std::size_t count) {
    mpk::Encoder encoder;
    for (std::size_t i = 0; i < count; ++i) mpk::encode(encoder, position(static_cast<std::uint32_t>(i)));
    return {encoder.bytes().begin(), encoder.bytes().end()};
}

void BM_EncodeRecord(benchmark::State& state) {
    const Position record = position(1);
    mpk::Encoder encoder;
    for (auto _ : state) {
        // Clearing the encoder before each encode leaves it holding one record, so encoder.size()
        // after the loop is the size of one encoded record.
        encoder.clear();
        mpk::encode(encoder, record);
        benchmark::DoNotOptimize(encoder.bytes().data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * encoder.size()));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EncodeRecord);

// The buffer is built once, outside the timed loop; the record is reused by every decode.
void BM_DecodeRecords(benchmark::State& state) {
    const std::size_t count = 10000;
    const std::vector<std::uint8_t> bytes = encoded_stream(count);
    Position record;
    for (auto _ : state) {
        // A new source in each iteration starts reading from the buffer's first byte again.
        mpk::MemorySource source(bytes);
        for (std::size_t i = 0; i < count; ++i) {
            // A fresh decoder for each record reads the next record from the shared source, so the
            // records are consumed in order.
            mpk::Decoder decoder(source);
            if (!mpk::decode(decoder, record).ok()) state.SkipWithError("decode failed");
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
}
BENCHMARK(BM_DecodeRecords);

// One record-stream frame around the bytes; empty when writing fails.
std::vector<std::uint8_t> compress(const std::vector<std::uint8_t>& bytes) {
    auto sink = std::make_unique<mpk::VectorSink>();
    // The raw pointer is kept because ownership of the sink moves into the writer; the bytes are
    // taken out only after finish.
    auto* raw = sink.get();
    auto writer = mpk::Lz4FrameWriter::create(std::move(sink), mpk::Lz4FrameSettings::record_stream());
    // The checks short-circuit, so writing is skipped if creation fails and finishing is skipped
    // if writing fails.
    if (!writer.ok() || !(*writer)->write(bytes).ok() || !(*writer)->finish().ok()) return {};
    return raw->take();
}

// Writer creation is inside compress, so it is timed along with the compression.
void BM_Lz4WriteRecordStream(benchmark::State& state) {
    const std::vector<std::uint8_t> bytes = encoded_stream(100000);
    std::size_t compressed = 0;
    for (auto _ : state) {
        const std::vector<std::uint8_t> frame = compress(bytes);
        if (frame.empty()) state.SkipWithError("write failed");
        compressed = frame.size();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    // The ratio is compressed size over raw size, both from the last iteration's frame.
    state.counters["ratio"] = static_cast<double>(compressed) / static_cast<double>(bytes.size());
}
BENCHMARK(BM_Lz4WriteRecordStream)->Unit(benchmark::kMillisecond);

void BM_Lz4ReadAndDecodeRecordStream(benchmark::State& state) {
    const std::size_t count = 100000;
    const std::vector<std::uint8_t> bytes = encoded_stream(count);
    // The frame is compressed once, outside the timed loop; each iteration then times opening it,
    // decompressing and decoding.
    const std::vector<std::uint8_t> frame = compress(bytes);
    Position record;
    for (auto _ : state) {
        auto source = mpk::Lz4FrameSource::create(std::make_unique<mpk::MemorySource>(frame));
        for (std::size_t i = 0; i < count; ++i) {
            mpk::Decoder decoder(**source);
            if (!mpk::decode(decoder, record).ok()) state.SkipWithError("decode failed");
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
}
BENCHMARK(BM_Lz4ReadAndDecodeRecordStream)->Unit(benchmark::kMillisecond);

}  // namespace
