#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hts_handles.hpp"
#include "random.hpp"
#include "sample_contig.hpp"
#include "sim_params.hpp"
#include "utils/result.hpp"

namespace meltova::sim {

// A stretch of one contig whose fragments are simulated together. Fragments start (in reference coordinates)
// inside [start, end), so every record of a chunk lies at or after its start.
struct ChunkTask {
    std::size_t index = 0;  // global chunk number; seeds the chunk's random stream
    std::size_t contig = 0;
    std::int64_t start = 0;
    std::int64_t end = 0;
    bool last_of_contig = false;
};

// Cuts every contig into chunks of a fixed length (independent of the thread count).
std::vector<ChunkTask> make_chunk_tasks(const std::vector<std::unique_ptr<SampleContig>>& contigs);

// A truth alignment with its sort key: reference position, then order of creation.
struct SortableRecord {
    std::int64_t pos = 0;
    std::uint64_t key = 0;
    BamPtr record;
};

// The reads of one chunk: FASTQ text for read 1 and read 2, and the truth alignments (unsorted).
struct ChunkReads {
    std::size_t index = 0;
    std::size_t contig = 0;
    std::int64_t end = 0;
    bool last_of_contig = false;
    std::array<std::string, 2> fastq;
    std::vector<SortableRecord> records;
    std::uint64_t pairs = 0;
    std::uint64_t duplicate_pairs = 0;
    Status status;
};

// Simulates directional TAPS read pairs.
//
// A fragment starts uniformly in the chunk on a random haplotype, with a normal length, and is kept with a
// probability that falls with the distance of its GC share from the optimum. Its original strand (OT or OB) is
// converted: each C of a CpG is methylated with its strand's level and then reads as T with the conversion
// efficiency; other Cs, and the end-repair fill-in at the strand's 3' end, read as T at the false conversion rate.
// Read 1 comes from the original strand (OT: forward; OB: reverse), read 2 from its copy. Short fragments read into
// the adapter. Qualities fall along the read (read 2 a little lower) with per-read and per-base noise, some reads end
// in a low-quality tail, and each base is substituted with its quality's error probability. PCR duplicates repeat a
// molecule with fresh sequencing errors and carry the duplicate flag in the truth alignments.
//
// Thread safety: simulate() is const and may run on many threads; each chunk draws from its own stream.
class ReadSimulator {
  public:
    ReadSimulator(const SimParams& params, const std::vector<std::unique_ptr<SampleContig>>& contigs,
                  double mean_gc_weight);

    ChunkReads simulate(const ChunkTask& task) const;

    // The coverage weight of a fragment with this GC share (1 at the optimum).
    static double gc_weight(const ReadParams& params, double gc);

    static constexpr const char* kReadGroup = "sim";

  private:
    struct Scratch;

    void emit_pair(const ChunkTask& task, Scratch& scratch, ChunkReads& out, Rng& rng) const;
    void add_sequencing(std::string& seq, std::string& qual, bool read2, Rng& rng) const;
    Status add_record(Scratch& scratch, ChunkReads& out, bool reverse) const;

    const SimParams& params_;
    const std::vector<std::unique_ptr<SampleContig>>& contigs_;
    double fragments_per_base_ = 0.0;
    std::vector<double> mean_quality_;                 // per read position
    std::array<std::uint32_t, 42> error_threshold_{};  // per quality: error probability scaled to 2^32
};

}  // namespace meltova::sim
