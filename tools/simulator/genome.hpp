#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace meltova::sim {

// What a stretch of the simulated reference is.
enum class FeatureKind : std::uint8_t { CpgIsland, ShortRepeat, LongRepeat, Homopolymer, TandemRepeat, Gap };

std::string_view feature_kind_name(FeatureKind kind);

// A stretch of the reference made by one generator step. Positions are 0-based, end exclusive.
struct Feature {
    std::int64_t start = 0;
    std::int64_t end = 0;
    FeatureKind kind = FeatureKind::CpgIsland;
    std::int32_t period = 0;  // unit length of homopolymers and tandem repeats, else 0
    std::string label;        // repeat family and divergence, tandem unit, etc.
};

// One simulated reference sequence with its features in position order (features never overlap).
struct Contig {
    std::string name;
    std::string seq;  // upper-case A, C, G, T and N
    std::vector<Feature> features;
};

inline char complement(char base) noexcept {
    switch (base) {
        case 'A':
            return 'T';
        case 'C':
            return 'G';
        case 'G':
            return 'C';
        case 'T':
            return 'A';
        default:
            return 'N';
    }
}

inline void reverse_complement(std::string& seq) {
    const std::size_t n = seq.size();
    for (std::size_t i = 0; i < n / 2; ++i) {
        const char left = seq[i];
        seq[i] = complement(seq[n - 1 - i]);
        seq[n - 1 - i] = complement(left);
    }
    if (n % 2 == 1) seq[n / 2] = complement(seq[n / 2]);
}

// Whether `seq` holds a CpG at [pos, pos + 2).
inline bool is_cpg(std::string_view seq, std::int64_t pos) noexcept {
    return pos >= 0 && static_cast<std::size_t>(pos + 1) < seq.size() && seq[pos] == 'C' && seq[pos + 1] == 'G';
}

}  // namespace meltova::sim
