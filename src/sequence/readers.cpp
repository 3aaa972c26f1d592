/*
 * Opens the reference and alignment readers, lists the regions a run covers and fetches the
 * reference bases of each chunk. `ReaderParams::readers` opens both files; `Readers::segments`
 * builds regions from every named target of the alignment header or from the one resolved region,
 * checks each against the FASTA index before cutting them into chunks, and `Readers::segment` then
 * fetches each chunk's bases. `ThreadReaders` opens a pair lazily for a worker and keeps it.
 */
#include "sequence/readers.hpp"

#include <algorithm>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "meltova-types/codec/utf8.hpp"
#include "utils/logging.hpp"

namespace meltova::sequence {

namespace {

constexpr std::string_view kLogTarget = "meltova::sequence::readers";

// Each named target becomes a whole-sequence region [0, length) whose last field also holds the
// length; a single name that is not valid UTF-8 fails the whole listing.
Result<std::vector<SelectedRegion>> full_regions(const AlignmentReader& bam) {
    MELTOVA_SPAN(Debug, "get_full_regions");
    std::vector<SelectedRegion> regions;
    for (std::size_t tid = 0; tid < bam.target_count(); ++tid) {
        const std::string_view name = bam.target_name(tid);
        if (name.empty()) continue;
        const std::span bytes(reinterpret_cast<const std::uint8_t*>(name.data()), name.size());
        if (auto error = mpk::utf8_error(bytes)) {
            return Report(*error)
                .context("BAM target name not valid UTF-8")
                .note("This is against the BAM specification, please check with the tool that created this file");
        }
        const std::uint64_t length = bam.target_length(tid);
        regions.push_back(SelectedRegion{ShortString(name), 0, length, length});
    }
    return regions;
}

Result<SelectedRegion> selected_region(const AlignmentReader& bam, const types::RegionText& text) {
    MELTOVA_SPAN(Debug, "get_selected_region", log::kv("region", text.text()));
    // Resolution is given a lookup of header names, so which region a text names depends on the
    // names this alignment file holds.
    MELTOVA_TRY_ASSIGN(const types::RegionString region,
                       text.resolve([&](const std::string& name) { return bam.target_id(name).has_value(); }));
    // A missing start means 1 and a missing end means the sequence length: "chr1:100-200" becomes
    // 0-based [99, 200), and "chr1" on a 1,000-base sequence becomes [0, 1000).
    const std::uint64_t start = region.start.value_or(1);
    const std::optional<std::size_t> tid = bam.target_id(region.chromosome);
    if (!tid) {
        return Report(fmt::format("Failed to fetch target ID for chromosome {} from header", region.chromosome))
            .note(fmt::format("This usually means the specified chromosome {} is not in the input BAM file",
                              region.chromosome));
    }
    const std::uint64_t length = bam.target_length(*tid);
    const std::uint64_t end = region.end ? std::uint64_t{*region.end} : length;
    // A start equal to the length still selects the last base; one past it fails.
    if (length < start) {
        return Report(
            fmt::format("Specified start position {} past the end of chromosome {}", start, region.chromosome));
    }
    if (end > length) {
        return Report(fmt::format("Specified end position {} past the end of chromosome {}", end, region.chromosome));
    }
    // 1-based inclusive [start, end] is 0-based [start - 1, end).
    return SelectedRegion{ShortString(region.chromosome), start - 1, end, length};
}

// Every sequence the run covers must be in the reference with the length the alignment header gives: another
// build would give calls against the wrong bases.
Status check_reference(const FastaReader& fasta, const std::string& bam_path, std::span<const SelectedRegion> regions) {
    for (const SelectedRegion& region : regions) {
        const std::optional<std::uint64_t> length = fasta.sequence_length(region.contig.view());
        if (!length) {
            return Report(fmt::format("sequence {} of the alignment file is not in the FASTA file {}",
                                      quoted_path(region.contig.view()), quoted_path(fasta.path())))
                .suggestion("Use the reference the reads were aligned to");
        }
        // `last` holds the length from the alignment header, so this compares the two files'
        // lengths directly.
        if (*length != region.last) {
            return Report(
                       fmt::format("sequence {} is {} bases long in the alignment file {} but {} in the FASTA file {}",
                                   quoted_path(region.contig.view()), region.last, quoted_path(bam_path), *length,
                                   quoted_path(fasta.path())))
                .note("The reads were aligned to another build of the reference")
                .suggestion("Use the reference the reads were aligned to");
        }
    }
    return success();
}

}  // namespace

Result<Readers> ReaderParams::readers() const {
    // The FASTA file is opened first, so a bad reference fails before the alignment file is
    // opened; its path is also handed to the alignment reader.
    MELTOVA_TRY_ASSIGN(FastaReader fasta, FastaReader::open(fasta_file));
    MELTOVA_TRY_ASSIGN(AlignmentReader bam, AlignmentReader::open(bam_file, fasta_file));
    return Readers{std::move(fasta), std::move(bam), *this};
}

Result<SegmentChunks> Readers::segments(std::uint64_t max_length, std::uint64_t overlap) const {
    MELTOVA_SPAN(Debug, "segments");
    std::vector<SelectedRegion> regions;
    if (!params.region) {
        MELTOVA_DEBUG("fetching all regions");
        auto listed = full_regions(bam);
        if (!listed.ok()) return std::move(listed).error().context("Failed to get all regions from BAM file");
        regions = std::move(listed).value();
        // A header whose targets all have empty names also ends here.
        if (regions.empty()) return Report("No regions found");
    } else {
        auto selected = selected_region(bam, *params.region);
        if (!selected.ok()) return std::move(selected).error().context("Failed to get selected region from BAM file");
        regions.push_back(std::move(selected).value());
    }
    // Runs before any chunk is built, so a mismatched reference fails before work starts.
    if (Status checked = check_reference(fasta, params.bam_file, regions); !checked.ok()) {
        return std::move(checked).error().context("The alignments do not match the reference");
    }
    return SegmentChunks::create(std::move(regions), max_length, overlap);
}

Result<Segment> Readers::segment(const ChunkRegion& chunk, std::uint64_t extra) const {
    MELTOVA_SPAN(Debug, "segment");
    // Saturating add: an `extra` that would overflow caps at the largest value instead of
    // wrapping. Then clamped to `last_position`: end 1000, extra 50, last 1020 fetches up to 1020.
    const std::uint64_t padded_end = chunk.region.end > std::numeric_limits<std::uint64_t>::max() - extra
                                         ? std::numeric_limits<std::uint64_t>::max()
                                         : chunk.region.end + extra;
    auto seq = fasta.fetch_seq(chunk.region.contig, chunk.region.start, std::min(chunk.last_position, padded_end));
    if (!seq.ok()) {
        return std::move(seq).error().context(
            fmt::format("Failed to get region {} from FASTA file", to_string(chunk.region)));
    }
    return Segment::from_chunk(chunk, std::move(seq).value());
}

Result<Readers*> ThreadReaders::get() {
    // A failed open leaves `readers_` empty, so the next call tries again.
    if (!readers_) {
        MELTOVA_TRY_ASSIGN(Readers opened, params_->readers());
        readers_.emplace(std::move(opened));
    }
    // The pointer refers into the optional and stays valid while this object lives.
    return &*readers_;
}

}  // namespace meltova::sequence
