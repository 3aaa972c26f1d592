/*
 * Builds, compares, prints and serialises the shared read list. Encoding writes a counted array of
 * each read's codec form. Decoding fills a plain vector and then freezes it into a new list.
 */
#include "call/pileup/simple_reads.hpp"

#include <algorithm>

namespace meltova::pileup {

SimpleReads::SimpleReads(std::vector<SimpleRead> reads) {
    // An empty vector leaves `reads_` null, so an empty list allocates nothing.
    if (!reads.empty()) reads_ = std::make_shared<const std::vector<SimpleRead>>(std::move(reads));
}

bool operator==(const SimpleReads& a, const SimpleReads& b) noexcept {
    // Two lists that share one array are equal without looking at their elements; this includes
    // two empty lists, whose pointers are both null. Otherwise the reads are compared one by one.
    return a.shares_with(b) || std::ranges::equal(a.reads(), b.reads());
}

std::string debug_string(const SimpleReads& reads) {
    std::string out = "[";
    for (std::size_t i = 0; i < reads.size(); ++i) {
        if (i > 0) out += ", ";
        out += debug_string(reads[i]);
    }
    out += "]";
    return out;
}

}  // namespace meltova::pileup

namespace meltova::mpk {

void Codec<pileup::SimpleReads>::encode(Encoder& encoder, const pileup::SimpleReads& reads) {
    // The array header carries the read count, narrowed to 32 bits.
    encoder.begin_array(static_cast<std::uint32_t>(reads.size()));
    for (const pileup::SimpleRead& read : reads) mpk::encode(encoder, read);
    encoder.end_array();
}

DecodeStatus Codec<pileup::SimpleReads>::decode(Decoder& decoder, pileup::SimpleReads& out) {
    std::vector<pileup::SimpleRead> reads;
    MELTOVA_MPK_TRY(mpk::decode(decoder, reads));
    // `out` is assigned only after the decode step, from a fresh vector, so it is replaced as a
    // whole.
    out = pileup::SimpleReads(std::move(reads));
    return {};
}

}  // namespace meltova::mpk
