// A record stream (`.mpk.lz4`): the header entries, then every entry as `convert` and `view` use it (VCF records,
// calls-BED rows, JSON lines). An input that starts with the magic number of an LZ4 frame (or of a skippable frame) is
// a whole file, read frame after frame; any other is the decompressed content.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "bed/meltova1/meltova1_bed_format.hpp"
#include "call/record_filters/record_filters.hpp"
#include "call/variant_calling/error_model.hpp"
#include "io/mpk/message_pack_reader.hpp"
#include "io/mpk/mpk_entry_json.hpp"
#include "meltova-types/codec/byte_source.hpp"
#include "meltova-types/codec/lz4_frame_format.hpp"
#include "meltova-types/codec/lz4_frame_source.hpp"
#include "vcf/vcf_record_set.hpp"

namespace {

using namespace meltova;

void use_record(const metrics::PileupMetrics& record) {
    const variant_calling::ErrorModel error_model;
    auto set = vcf_record::to_vcf_records(record, 0.5, error_model, &vcf_record::estimate_genotype);
    if (set.ok()) {
        (void)set->to_vec(record_filters::RecordFilters{});
        (void)set->to_vec(record_filters::RecordFilters{.vcf_all = true});
    }
    (void)bed::Meltova1BedFormat::from_metrics(record, bed::BedRecordsFilterParams{.include_empty = true});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    std::unique_ptr<mpk::ByteSource> content = std::make_unique<mpk::MemorySource>(bytes);
    if (mpk::lz4::starts_frame(bytes)) {
        auto frames = mpk::Lz4FrameSource::create(std::move(content));
        if (!frames.ok()) return 0;
        content = std::move(*frames);
    }
    record_stream::MessagePackReader reader(std::move(content));
    auto stream = std::move(reader).read();
    if (!stream.ok()) return 0;
    for (;;) {
        auto entry = stream->entries.next();
        if (!entry.ok() || !*entry) break;
        (void)record_stream::to_json_line(**entry);
        if (const metrics::PileupMetrics* record = (*entry)->record()) use_record(*record);
    }
    return 0;
}
