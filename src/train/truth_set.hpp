#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "meltova-types/base.hpp"
#include "sequence/selected_region.hpp"
#include "utils/result.hpp"

namespace meltova::train {

// The true single-base changes of one contig, keyed by 0-based position, reference base and alternative base.
//
// Thread safety: immutable once loaded; shared read-only by the collection workers.
class ContigTruth {
  public:
    void insert(std::uint64_t position, types::Base ref, types::Base alt);
    bool contains(std::uint64_t position, types::Base ref, types::Base alt) const;
    std::size_t size() const noexcept { return keys_.size(); }

  private:
    static std::uint64_t key(std::uint64_t position, types::Base ref, types::Base alt) noexcept;
    std::unordered_set<std::uint64_t> keys_;
};

// The truth of a training run: the true variants of every contig the run covers that the truth VCF declares.
// A contig the truth VCF does not declare has no entry (its candidates cannot be labelled); a declared contig
// without true variants has an empty entry (all its candidates are negatives).
//
// Thread safety: immutable once loaded; shared read-only by the collection workers.
class TruthSet {
  public:
    // The truth of a contig; null when the truth VCF does not declare it.
    const ContigTruth* contig(std::string_view name) const;
    // Distinct true variants over all contigs.
    std::size_t size() const;

    std::size_t contigs() const noexcept { return contigs_.size(); }

    ContigTruth& add_contig(std::string name) { return contigs_[std::move(name)]; }

  private:
    std::unordered_map<std::string, ContigTruth> contigs_;
};

// Reads the true variants of `regions` (0-based, half-open; several per contig are fine) from an indexed VCF/BCF
// with its CSI index beside it (`{path}.csi`), without decompression threads: htslib's threaded reader cannot seek
// again once a block failed to decode. A record is kept when it has no FILTER value or one of them is PASS; each ALT of
// one base (A, C, G, T) next to a one-base REF (not N) is a true variant. Samples and genotypes are not read, so a
// sites-only VCF serves. Logs the count per contig at INFO.
//
// Errors under "Failed to load truth VCF": the file missing, a file of another kind named for what it is
// (`formats::not_vcf`: a pipe and a gzip-compressed VCF among them), its index missing (naming the `bcftools index`
// command), the file not opening or ending without its BGZF end-of-file block, no contig shared with `regions`, a
// region that cannot be fetched, and a record that cannot be read.
Result<TruthSet> load_truth_vcf(const std::string& path, std::span<const sequence::SelectedRegion> regions);

}  // namespace meltova::train
