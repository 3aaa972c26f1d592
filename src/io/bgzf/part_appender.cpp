/*
 * Appends precompressed BGZF blocks after what htslib has already written. `start` flushes the
 * file's current block and takes the block address from the top 48 bits of its virtual offset.
 * Each `append` indexes the part's records at virtual offsets built from that address, then writes
 * the raw blocks and advances the address by their size.
 */
#include "io/bgzf/part_appender.hpp"

#include <cerrno>

#include "utils/errno_report.hpp"

namespace meltova::bgzf {

Result<PartAppender> PartAppender::start(BGZF* file) {
    errno = 0;
    if (bgzf_flush(file) != 0) return errno_report("BGZF error");
    return PartAppender(file, static_cast<std::uint64_t>(bgzf_tell(file)) >> 16);
}

Status PartAppender::append(const TextPart& part, int contig, std::string_view name) {
    if (index_) {
        for (const Entry& entry : part.entries()) {
            MELTOVA_TRY(index_->push(contig, name, entry, part.virtual_offset(address_, entry.text_end)));
        }
    }
    const std::string_view blocks = part.blocks();
    errno = 0;
    if (bgzf_raw_write(file_, blocks.data(), blocks.size()) != static_cast<ssize_t>(blocks.size())) {
        return errno_report("BGZF error");
    }
    // Advanced only after a full write, so the next part's offsets begin exactly where these
    // blocks end.
    address_ += blocks.size();
    return success();
}

}  // namespace meltova::bgzf
