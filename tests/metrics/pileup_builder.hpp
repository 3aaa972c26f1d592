#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "call/pileup/pileup.hpp"
#include "call/pileup/simple_read.hpp"
#include "meltova-types/base.hpp"
#include "meltova-types/strand.hpp"

// Pileups and reads written in code for the metrics tests.
namespace meltova::metrics::testing {

inline pileup::SimpleRead read(types::Base base, types::Strand strand = types::Strand::OT, std::uint8_t qual = 30,
                               std::uint8_t mapq = 60, std::uint32_t pos = 10, std::uint32_t length = 100) {
    pileup::SimpleRead r;
    r.base = base;
    r.strand = strand;
    r.qual = qual;
    r.mapq = mapq;
    r.position = {pos, length};
    r.matching_bases = length;
    return r;
}

// `count` copies of a read of `base` on `strand`.
inline void add_reads(std::vector<pileup::SimpleRead>& reads, types::Base base, types::Strand strand, int count) {
    for (int i = 0; i < count; ++i) reads.push_back(read(base, strand));
}

// A pileup at position 10 of chr1 with the reference base and its immediate neighbours.
inline pileup::Pileup make_pileup(types::Base reference, std::optional<types::Base> before,
                                  std::optional<types::Base> after, std::vector<pileup::SimpleRead> reads) {
    pileup::Pileup p;
    p.region = sequence::ChunkRegion{sequence::Region{"chr1", 0, 100}, 100, 0, 0};
    p.pos = 10;
    p.reference_base = reference;
    p.context.before_1 = before;
    p.context.me = reference;
    p.context.after_1 = after;
    p.reads = pileup::SimpleReads(std::move(reads));
    return p;
}

}  // namespace meltova::metrics::testing
