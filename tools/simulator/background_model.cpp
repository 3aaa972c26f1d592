/*
 * Builds a first-order Markov chain over the four bases from a GC share and a CpG
 * observed/expected ratio, then samples bases from it. The constructor fills cumulative_ once, and
 * append only reads it, stepping along a row until the uniform draw falls below a cumulative
 * value. mutate copies a sequence, adding substitutions and short insertions and deletions.
 */
#include "background_model.hpp"

#include <algorithm>

namespace meltova::sim {

BackgroundModel::BackgroundModel(double gc, double cpg_oe) {
    constexpr int A = 0, C = 1, G = 2, T = 3;
    const double at = (1.0 - gc) / 2.0;
    const double cg = gc / 2.0;
    const std::array<double, 4> share = {at, cg, cg, at};
    std::array<std::array<double, 4>, 4> joint{};
    for (int x = 0; x < 4; ++x) {
        for (int y = 0; y < 4; ++y) joint[x][y] = share[x] * share[y];
    }
    // The cap at P(T)P(A) keeps TpA from going negative. For example, gc 0.4 and o/e 0.2 give cg
    // 0.2 and d = 0.8 × 0.04 = 0.032, which is below the cap of 0.3² = 0.09.
    const double deficit = std::min((1.0 - cpg_oe) * cg * cg, at * at);
    joint[C][G] -= deficit;
    joint[C][A] += deficit;
    joint[T][G] += deficit;
    joint[T][A] -= deficit;
    for (int x = 0; x < 5; ++x) {
        double sum = 0.0;
        for (int y = 0; y < 4; ++y) {
            // Dividing a joint row by its base share gives P(next | prev). Row 4 holds just the
            // base shares, used at the start or after an N.
            sum += x < 4 ? joint[x][y] / share[x] : share[y];
            cumulative_[x][y] = sum;
        }
        // Forcing the last entry to 1 stops rounding from letting a draw run past T.
        cumulative_[x][3] = 1.0;
    }
}

void BackgroundModel::append(std::string& seq, std::int64_t count, Rng& rng) const {
    int prev = seq.empty() ? 4 : base_code(seq.back());
    for (std::int64_t i = 0; i < count; ++i) {
        const double u = rng.uniform();
        const auto& row = cumulative_[prev];
        int next = 0;
        while (u >= row[next]) ++next;
        seq.push_back(kBases[next]);
        prev = next;
    }
}

std::string mutate(const std::string& seq, double rate, Rng& rng) {
    std::string out;
    out.reserve(seq.size() + seq.size() / 10);
    // The indel roll comes before the substitution. A deletion skips length bases, starting with
    // the current one. An insertion adds random bases and then still handles the current base.
    const double indel_rate = rate / 15.0;
    for (std::size_t i = 0; i < seq.size(); ++i) {
        const char base = seq[i];
        if (rng.chance(indel_rate)) {
            const auto length = static_cast<std::size_t>(rng.between(1, 3));
            if (rng.coin()) {
                i += length - 1;
                continue;
            }
            for (std::size_t k = 0; k < length; ++k) out.push_back(kBases[rng.below(4)]);
        }
        // CpG status is read from the input sequence, so both the C and the G of a CpG get five
        // times the rate.
        const bool cpg =
            (base == 'C' && i + 1 < seq.size() && seq[i + 1] == 'G') || (base == 'G' && i > 0 && seq[i - 1] == 'C');
        if (base_code(base) < 4 && rng.chance(cpg ? 5.0 * rate : rate)) {
            const double transition_share = cpg ? 0.9 : 2.0 / 3.0;
            out.push_back(rng.chance(transition_share) ? transition_of(base) : transversions_of(base)[rng.below(2)]);
        } else {
            out.push_back(base);
        }
    }
    return out;
}

}  // namespace meltova::sim
