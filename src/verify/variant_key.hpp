#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "meltova-types/base.hpp"
#include "sequence/short_string.hpp"

namespace meltova::verify {

// The category of a variant; its text form is "CpG", "DeNovo" or "Other".
enum class VariantCategory : std::uint8_t { CpG, DeNovo, Other };

std::string_view to_string(VariantCategory category);

// One single-base variant: a record with several single-base ALT alleles gives one key per allele.
// `pos` is 0-based, as htslib gives it.
//
// Thread safety: a value type.
struct FullPositionKey {
    sequence::ShortString chrom;
    std::int64_t pos = 0;
    types::Base ref = types::Base::N;
    types::Base alt = types::Base::N;

    friend bool operator==(const FullPositionKey&, const FullPositionKey&) = default;
};

// A fixed (unseeded) hash: the same key hashes alike in every run.
struct FullPositionKeyHash {
    std::size_t operator()(const FullPositionKey& key) const noexcept;
};

// A chromosome and a 0-based position, the key of the methylation comparison.
struct PositionKey {
    sequence::ShortString chrom;
    std::int64_t pos = 0;

    friend bool operator==(const PositionKey&, const PositionKey&) = default;
};

struct PositionKeyHash {
    std::size_t operator()(const PositionKey& key) const noexcept;
};

// The variant set of one VCF with the category of each variant; a key inserted again takes the later category.
using VariantMap = std::unordered_map<FullPositionKey, VariantCategory, FullPositionKeyHash>;
// A variant set: the set operations read only the keys of a variant map, so the map serves as the set.
using KeySet = VariantMap;

// One methylation level of a VCF record, with the flags that classify its position.
struct BetaRecord {
    sequence::ShortString chrom;
    std::int64_t pos = 0;  // 0-based
    double beta = 0.0;
    bool cpg = false;       // INFO flag CPG
    bool cpg_novo = false;  // INFO flag CPGnovo
    bool variant = false;   // passes the filter and has an ALT other than "."
};

using BetaList = std::vector<BetaRecord>;

}  // namespace meltova::verify
