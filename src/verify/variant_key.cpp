/*
 * Hashes the two variant keys for unordered maps and gives the text form of each category. Both
 * hashes run one routine over the chromosome name and a single number, so a full key differs from
 * a position key at the same place only through the bases folded into that number.
 */
#include "verify/variant_key.hpp"

namespace meltova::verify {

namespace {

// FNV-1a over the name, then the numbers mixed in with a 64-bit finaliser.
std::size_t hash_position(std::string_view chrom, std::uint64_t pos) noexcept {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : chrom) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    // Mixes the position into the name hash; without this step every key on one chromosome would
    // hash alike.
    hash ^= pos + 0x9e3779b97f4a7c15ULL + (hash << 6) + (hash >> 2);
    hash ^= hash >> 33;
    hash *= 0xff51afd7ed558ccdULL;
    hash ^= hash >> 33;
    return static_cast<std::size_t>(hash);
}

}  // namespace

std::string_view to_string(VariantCategory category) {
    switch (category) {
        case VariantCategory::CpG:
            return "CpG";
        case VariantCategory::DeNovo:
            return "DeNovo";
        case VariantCategory::Other:
            return "Other";
    }
    // Reached only by a value outside the three enumerators, which reads as Other.
    return "Other";
}

std::size_t FullPositionKeyHash::operator()(const FullPositionKey& key) const noexcept {
    const std::uint64_t bases = (static_cast<std::uint64_t>(key.ref) << 8) | static_cast<std::uint64_t>(key.alt);
    return hash_position(key.chrom.view(), (static_cast<std::uint64_t>(key.pos) << 16) ^ bases);
}

std::size_t PositionKeyHash::operator()(const PositionKey& key) const noexcept {
    return hash_position(key.chrom.view(), static_cast<std::uint64_t>(key.pos));
}

}  // namespace meltova::verify
