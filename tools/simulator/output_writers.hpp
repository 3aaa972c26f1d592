#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "hts_handles.hpp"
#include "read_simulator.hpp"
#include "sample_contig.hpp"
#include "utils/result.hpp"

namespace meltova::sim {

using SampleContigs = std::vector<std::unique_ptr<SampleContig>>;

// The reference as FASTA (60 bases a line) with its .fai index.
Status write_reference(const std::string& path, const SampleContigs& contigs);

// Every planted variant with its phased genotype, as BGZF VCF with a CSI index.
Status write_truth_vcf(const std::string& path, const SampleContigs& contigs, const std::string& sample,
                       hts_tpool* pool, int threads);

// Every CpG of the sample with its level per strand, as BGZF BED with a tabix index. Columns: contig, start of the C,
// end of the G, "reference" or "denovo", the haplotypes that carry it ("1|1", "1|0", "0|1"), the sample's level on
// the top and bottom strand (mean over the carrying haplotypes), then the top and bottom levels of haplotype 1 and
// haplotype 2 ("." where it has no CpG).
Status write_methylation_bed(const std::string& path, const SampleContigs& contigs, hts_tpool* pool, int threads);

// The reference features (islands, repeats, homopolymers, tandem repeats, gaps) as plain BED.
Status write_features_bed(const std::string& path, const SampleContigs& contigs);

// Writes read pairs to two gzip (BGZF) FASTQ files and the truth alignments to a coordinate-sorted BAM. Chunks
// arrive in order; records are held until no later chunk can place a record before them.
//
// Thread safety: one writer thread.
class ReadWriter {
  public:
    static Result<ReadWriter> open(const std::string& dir, const SampleContigs& contigs, const std::string& sample,
                                   hts_tpool* pool);

    Status write(ChunkReads& chunk);
    // Flushes and closes all outputs; then indexes the BAM.
    Status close(int threads);

  private:
    ReadWriter() = default;
    Status flush_records(std::int64_t before);

    std::string bam_path_;
    std::array<std::string, 2> fastq_paths_;
    std::array<BgzfPtr, 2> fastq_;
    HtsFilePtr bam_;
    SamHdrPtr header_;
    std::vector<SortableRecord> pending_;
};

}  // namespace meltova::sim
