#pragma once

#include <cstdint>

#include "call/pileup/pileup.hpp"
#include "call/pileup/simple_read.hpp"
#include "meltova-types/base.hpp"
#include "metrics/allele_metrics.hpp"
#include "utils/result.hpp"

namespace meltova::metrics {

// A running root mean square: the sum of squares and the number of values.
struct RmsAccumulator {
    double sum_of_squares = 0.0;
    std::uint32_t count = 0;

    void add(double value) noexcept {
        sum_of_squares += value * value;
        ++count;
    }
    // 0 for no values.
    types::RootMeanSquare finish() const noexcept;
};

// The running sums of one base over the reads that show it: qualities (all reads and per strand), alignment
// lengths, relative position in the read, and read counts. A read of unknown strand counts in the totals only.
//
// Thread safety: a value type; lives on the stack of the metrics computation.
class AlleleAccumulator {
  public:
    void add(const pileup::SimpleRead& read) noexcept;

    std::uint32_t reads() const noexcept { return reads_; }

    // The metrics of `base` over the accumulated reads, with `total` the position's read count and `pileup` giving
    // the reference base and context. No reads: all-zero metrics carrying `base`. Fails only on broken invariants
    // (reads but a zero total; a frequency outside [0, 1]).
    Result<AlleleMetrics> finish(types::Base base, std::uint64_t total, const pileup::Pileup& pileup) const;

  private:
    RmsAccumulator baseq_;
    RmsAccumulator mapq_;
    RmsAccumulator baseq_ot_;
    RmsAccumulator baseq_ob_;
    RmsAccumulator mapq_ot_;
    RmsAccumulator mapq_ob_;
    RmsAccumulator aligned_bases_;
    RmsAccumulator indels_;
    RmsAccumulator relative_position_;
    std::uint32_t reads_ = 0;
    std::uint32_t reads_ot_ = 0;
    std::uint32_t reads_ob_ = 0;
};

}  // namespace meltova::metrics
