#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include <htslib/hts.h>
#include <htslib/tbx.h>

#include "io/bgzf/text_part.hpp"
#include "utils/result.hpp"

namespace meltova::bgzf {

// The index of a BGZF file made as its records are written, the index htslib builds by reading the file: tabix
// (.tbi) for text lines of a tabix preset (VCF, BED), CSI (.csi) for BCF records.
//
// Thread safety: owned by one thread at a time.
class LineIndex {
  public:
    // A tabix index of lines as `preset` reads them, the first at virtual offset `first`. Fails when htslib cannot
    // allocate it.
    static Result<LineIndex> tabix(const tbx_conf_t& preset, std::uint64_t first);
    // A CSI index (bins from 16 kb) of the records of contigs 0 to `lengths.size()` - 1 of these lengths, the first at
    // virtual offset `first`.
    static Result<LineIndex> csi(std::span<const std::uint64_t> lengths, std::uint64_t first);

    // Adds the record `entry`, ending at virtual offset `end`, of contig number `contig` named `name`. The records
    // come in file order, each contig's together.
    Status push(int contig, std::string_view name, const Entry& entry, std::uint64_t end);
    // Completes the index, the data ending at virtual offset `end`, and writes it to `path`.
    Status save(const std::string& path, std::uint64_t end);

  private:
    struct Free {
        void operator()(hts_idx_t* index) const noexcept { hts_idx_destroy(index); }
    };
    using Handle = std::unique_ptr<hts_idx_t, Free>;

    LineIndex(Handle index, int format) : index_(std::move(index)), format_(format) {}

    Handle index_;
    int format_;
    int contig_ = -1;      // the contig of the last record
    int indexed_tid_ = 0;  // its number in the index
};

}  // namespace meltova::bgzf
