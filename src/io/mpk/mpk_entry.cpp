/*
 * Implements the accessors, equality, debug text and MessagePack codec of a record stream entry.
 * The variant index picks the kind: 0 is the version header, 1 is the VCF header, and both the
 * owned and the borrowed record map to Record, so accessors and encoding treat the two record
 * forms alike. Encoding wraps the content in a variant named by kind_name. Decoding reads that
 * name against kKindNames and then fills a fresh owning entry of the matching content type.
 */
#include "io/mpk/mpk_entry.hpp"

#include <fmt/format.h>

namespace meltova::record_stream {

// Index 2 (an owned record) and index 3 (a borrowed pointer) both fall to the default, so a
// borrowed record also reports Record.
MpkEntry::Kind MpkEntry::kind() const noexcept {
    switch (content_.index()) {
        case 0:
            return Kind::Header;
        case 1:
            return Kind::VcfHeader;
        default:
            return Kind::Record;
    }
}

// Returns the owned record or follows the borrowed pointer, so callers need not know which form
// the entry holds; it returns null for either header kind.
const metrics::PileupMetrics* MpkEntry::record() const noexcept {
    if (const auto* owned = std::get_if<metrics::PileupMetrics>(&content_)) return owned;
    if (const auto* borrowed = std::get_if<const metrics::PileupMetrics*>(&content_)) return *borrowed;
    return nullptr;
}

// Only valid on a Record entry: for a header kind std::get throws std::bad_variant_access. A
// borrowed record is copied because the caller still owns it.
metrics::PileupMetrics MpkEntry::take_record() && {
    if (auto* owned = std::get_if<metrics::PileupMetrics>(&content_)) return std::move(*owned);
    return *std::get<const metrics::PileupMetrics*>(content_);
}

// Kinds are compared first, so the dereferences below never meet null; an owned record and a
// borrowed record with equal fields compare equal.
bool operator==(const MpkEntry& a, const MpkEntry& b) {
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
        case MpkEntry::Kind::Header:
            return *a.header() == *b.header();
        case MpkEntry::Kind::VcfHeader:
            return *a.vcf_header() == *b.vcf_header();
        case MpkEntry::Kind::Record:
            break;
    }
    return *a.record() == *b.record();
}

std::string debug_string(const MpkEntry& entry) {
    switch (entry.kind()) {
        case MpkEntry::Kind::Header:
            return fmt::format("Header({})", debug_string(*entry.header()));
        case MpkEntry::Kind::VcfHeader:
            return fmt::format("VcfHeader({})", debug_string(*entry.vcf_header()));
        case MpkEntry::Kind::Record:
            break;
    }
    return fmt::format("Record({})", metrics::debug_string(*entry.record()));
}

}  // namespace meltova::record_stream

namespace meltova::mpk {

using record_stream::MpkEntry;

// Writes the kind's name and its content inside one variant, so owned and borrowed records produce
// the same bytes.
void Codec<MpkEntry>::encode(Encoder& encoder, const MpkEntry& entry) {
    encoder.begin_variant(entry.kind_name());
    switch (entry.kind()) {
        case MpkEntry::Kind::Header:
            mpk::encode(encoder, *entry.header());
            break;
        case MpkEntry::Kind::VcfHeader:
            mpk::encode(encoder, *entry.vcf_header());
            break;
        case MpkEntry::Kind::Record:
            mpk::encode(encoder, *entry.record());
            break;
    }
    encoder.end_variant();
}

namespace {

// Decodes into a default-built content and replaces out only once that content has decoded, so a
// failure leaves out untouched.
template <class Content>
DecodeStatus decode_content(Decoder& decoder, MpkEntry& out) {
    Content content{};
    MELTOVA_MPK_TRY(mpk::decode(decoder, content));
    out = MpkEntry(std::move(content));
    return {};
}

}  // namespace

DecodeStatus Codec<MpkEntry>::decode(Decoder& decoder, MpkEntry& out) {
    // All three kinds carry one value, hence three Newtype shapes; their order must match
    // kKindNames and the switch below.
    static constexpr std::array<VariantShape, 3> kShapes = {VariantShape::Newtype, VariantShape::Newtype,
                                                            VariantShape::Newtype};
    std::size_t index = 0;
    // The switch treats index as the position of the read name in kKindNames, so "VcfHeader"
    // selects case 1.
    MELTOVA_MPK_TRY(decoder.read_variant(MpkEntry::kKindNames, kShapes, index));
    switch (index) {
        case 0:
            return decode_content<record_stream::MpkHeader>(decoder, out);
        case 1:
            return decode_content<record_stream::MpkVcfHeader>(decoder, out);
        default:
            return decode_content<metrics::PileupMetrics>(decoder, out);
    }
}

}  // namespace meltova::mpk
