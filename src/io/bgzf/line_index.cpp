/*
 * Builds a tabix or CSI index with htslib's index calls as records are written, instead of by
 * reading the finished file. A factory sets up the bins and, for tabix, the preset metadata.
 * `push` adds each record with its virtual offsets and registers a contig's name the first time it
 * appears. `save` finishes the index at the end of the data and writes it out.
 */
#include "io/bgzf/line_index.hpp"

#include <algorithm>
#include <array>

#include <htslib/hts_endian.h>

#include "utils/errno_report.hpp"

namespace meltova::bgzf {

namespace {

// The bins of tabix and of htslib's CSI default.
constexpr int kMinShift = 14;
// Bins of 16 KiB with five levels each multiplying the span by 8 reach 2^(14+15) = 2^29 positions.
constexpr int kTabixLevels = 5;

}  // namespace

Result<LineIndex> LineIndex::tabix(const tbx_conf_t& preset, std::uint64_t first) {
    Handle index(hts_idx_init(0, HTS_FMT_TBI, first, kMinShift, kTabixLevels));
    if (!index) return Report("htslib could not allocate an index");
    // The preset, then the length of the contig names, which `hts_idx_tbi_name` appends.
    std::array<std::uint8_t, 28> meta{};
    const std::array<std::int32_t, 6> fields = {preset.preset, preset.sc,        preset.bc,
                                                preset.ec,     preset.meta_char, preset.line_skip};
    for (std::size_t i = 0; i < fields.size(); ++i) i32_to_le(fields[i], meta.data() + 4 * i);
    // The final argument 1 is htslib's `is_copy`, so the index keeps its own copy of this local
    // array.
    if (hts_idx_set_meta(index.get(), meta.size(), meta.data(), 1) != 0) {
        return Report("htslib could not allocate an index");
    }
    return LineIndex(std::move(index), HTS_FMT_TBI);
}

Result<LineIndex> LineIndex::csi(std::span<const std::uint64_t> lengths, std::uint64_t first) {
    // As htslib sizes the index of a BCF file: enough levels for the longest contig.
    const std::uint64_t longest = lengths.empty() ? (1ULL << 31) - 1 : *std::ranges::max_element(lengths);
    int levels = 0;
    // Each level multiplies the covered span by 8 until it exceeds the longest contig plus 256.
    // Example: for a longest contig of 100,000, 16,384 is too small and 131,072 covers it, so
    // levels is 1.
    for (std::uint64_t covered = 1ULL << kMinShift; longest + 256 > covered; covered <<= 3) ++levels;
    Handle index(hts_idx_init(static_cast<int>(lengths.size()), HTS_FMT_CSI, first, kMinShift, levels));
    if (!index) return Report("htslib could not allocate an index");
    return LineIndex(std::move(index), HTS_FMT_CSI);
}

Status LineIndex::push(int contig, std::string_view name, const Entry& entry, std::uint64_t end) {
    // The index number is refreshed only when the contig changes, which is why each contig's
    // records must come together.
    if (contig != contig_) {
        contig_ = contig;
        indexed_tid_ = contig;
        if (format_ == HTS_FMT_TBI) {
            // The name is copied into a std::string because a string_view need not be
            // null-terminated.
            indexed_tid_ = hts_idx_tbi_name(index_.get(), contig, std::string(name).c_str());
            if (indexed_tid_ < 0) return Report("htslib could not add a contig to the index");
        }
    }
    if (hts_idx_push(index_.get(), indexed_tid_, static_cast<hts_pos_t>(entry.begin), static_cast<hts_pos_t>(entry.end),
                     end, 1) != 0) {
        return Report("htslib could not index a record");
    }
    return success();
}

Status LineIndex::save(const std::string& path, std::uint64_t end) {
    if (hts_idx_finish(index_.get(), end) != 0) return Report("htslib could not complete the index");
    if (hts_idx_save_as(index_.get(), nullptr, path.c_str(), format_) != 0) {
        return errno_report("htslib could not write the index");
    }
    return success();
}

}  // namespace meltova::bgzf
