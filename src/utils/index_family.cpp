#include "utils/index_family.hpp"

#include <algorithm>
#include <span>
#include <string_view>

namespace meltova {

namespace {

constexpr std::string_view kCsi = ".csi";
constexpr std::string_view kTbi = ".tbi";
constexpr std::string_view kBai = ".bai";
constexpr std::string_view kCrai = ".crai";
constexpr std::string_view kGzi = ".gzi";

// The index extensions htslib tries for a family, in its order: CSI always first.
std::span<const std::string_view> extensions(IndexFamily family) {
    static constexpr std::string_view tabix[] = {kCsi, kTbi};
    static constexpr std::string_view bcf[] = {kCsi};
    static constexpr std::string_view bam[] = {kCsi, kBai};
    static constexpr std::string_view cram[] = {kCsi, kCrai};
    switch (family) {
        case IndexFamily::Tabix:
            return tabix;
        case IndexFamily::Bcf:
            return bcf;
        case IndexFamily::Bam:
            return bam;
        case IndexFamily::Cram:
            return cram;
        case IndexFamily::None:
        case IndexFamily::Fasta:
        case IndexFamily::Any:
            break;
    }
    return {};
}

// Whether files of the family are BGZF, where htslib's `bgzf_index_load` (`bgzip -b`, as `bgzip -r` wrote it) reads
// a block index under the name + ".gzi".
bool bgzf(IndexFamily family) {
    return family == IndexFamily::Tabix || family == IndexFamily::Bcf || family == IndexFamily::Bam;
}

void add(std::vector<std::string>& paths, std::string path) {
    if (std::find(paths.begin(), paths.end(), path) == paths.end()) paths.push_back(std::move(path));
}

}  // namespace

std::vector<std::string> index_paths(const std::string& path, IndexFamily family) {
    std::vector<std::string> paths;
    if (family == IndexFamily::Any) {
        for (const IndexFamily each :
             {IndexFamily::Bam, IndexFamily::Cram, IndexFamily::Tabix, IndexFamily::Bcf, IndexFamily::Fasta}) {
            for (std::string& index : index_paths(path, each)) add(paths, std::move(index));
        }
        return paths;
    }
    if (family == IndexFamily::Fasta) return {path + ".fai", path + ".gzi"};
    // htslib's hts_idx_check_local: the last '.' of the whole path, not at its start.
    const std::size_t dot = path.rfind('.');
    const bool has_stem = dot != std::string::npos && dot > 0;
    for (const std::string_view extension : extensions(family)) {
        add(paths, path + std::string(extension));
        if (has_stem) add(paths, path.substr(0, dot) + std::string(extension));
    }
    if (bgzf(family)) add(paths, path + std::string(kGzi));
    return paths;
}

}  // namespace meltova
