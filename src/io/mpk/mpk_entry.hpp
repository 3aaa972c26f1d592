#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "io/mpk/mpk_header.hpp"
#include "meltova-types/codec/codec.hpp"
#include "metrics/pileup_metrics.hpp"

namespace meltova::record_stream {

// One entry of a record stream: the version header, the VCF header, or one position's record. A record entry
// either owns its record or refers to one owned by the caller (the writer wraps records so that nothing is
// copied); both encode alike, and decoding always gives an owning entry.
//
// Serialised as a one-pair map from the kind's name ("Header", "VcfHeader", "Record") to the content.
//
// Ownership: a referring entry must not outlive the record it refers to.
// Thread safety: a value type.
class MpkEntry {
  public:
    enum class Kind : std::uint8_t { Header, VcfHeader, Record };
    static constexpr std::array<std::string_view, 3> kKindNames = {"Header", "VcfHeader", "Record"};

    MpkEntry() = default;
    MpkEntry(MpkHeader header) : content_(std::move(header)) {}
    MpkEntry(MpkVcfHeader header) : content_(std::move(header)) {}
    MpkEntry(metrics::PileupMetrics record) : content_(std::move(record)) {}
    // Refers to the caller's record without copying it.
    static MpkEntry borrowed(const metrics::PileupMetrics& record) {
        MpkEntry entry;
        entry.content_ = &record;
        return entry;
    }

    Kind kind() const noexcept;
    std::string_view kind_name() const noexcept { return kKindNames[static_cast<std::size_t>(kind())]; }
    // The content of the kind, or null for another kind.
    const MpkHeader* header() const noexcept { return std::get_if<MpkHeader>(&content_); }
    const MpkVcfHeader* vcf_header() const noexcept { return std::get_if<MpkVcfHeader>(&content_); }
    const metrics::PileupMetrics* record() const noexcept;
    // Moves an owned record out, copying a referred one; the kind must be `Record`.
    metrics::PileupMetrics take_record() &&;

    // Equal kinds with equal content, whether owned or referred to.
    friend bool operator==(const MpkEntry& a, const MpkEntry& b);

  private:
    std::variant<MpkHeader, MpkVcfHeader, metrics::PileupMetrics, const metrics::PileupMetrics*> content_;
};

// "Header(MpkHeader { meltova_version: \"2.1.1\" })", "Record(PileupMetrics { ... })".
std::string debug_string(const MpkEntry& entry);

}  // namespace meltova::record_stream

template <>
struct meltova::mpk::Codec<meltova::record_stream::MpkEntry> {
    static void encode(Encoder& encoder, const meltova::record_stream::MpkEntry& entry);
    static DecodeStatus decode(Decoder& decoder, meltova::record_stream::MpkEntry& out);
};
