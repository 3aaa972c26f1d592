// The live heap of one BAM rewrite worker on a real sample, step by step: its alignment reader, reopened from the
// driver's as the workers do (the calls and reference readers are the driver's, which the workers share), and the
// peak and what stays after rewriting the first pieces. glibc's malloc counts (the benchmarks do not link
// mimalloc).
//
// Usage: bam_worker_memory BAM FASTA CALLS_BED [PIECES]
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <malloc.h>

#include "bam/bam_rewrite_args.hpp"
#include "bam/rewrite_region.hpp"
#include "bam/site_readers.hpp"
#include "sequence/reader_params.hpp"
#include "sequence/readers.hpp"

namespace {

std::size_t live_bytes() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// VmRSS in KiB, for runs under another allocator (LD_PRELOAD), which mallinfo2 does not see.
long resident_kib() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::sscanf(line, "VmRSS: %ld", &kib) == 1) break;
    }
    std::fclose(status);
    return kib;
}

void show(const char* step, std::size_t bytes, std::size_t base) {
    std::printf("%-28s %10.1f KiB  (resident %ld KiB)\n", step, static_cast<double>(bytes - base) / 1024.0,
                resident_kib());
}

}  // namespace

int main(int argc, char** argv) {
    using namespace meltova;
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s BAM FASTA CALLS_BED [PIECES]\n", argv[0]);
        return 2;
    }
    const std::string bam = argv[1];
    const std::string fasta_path = argv[2];
    const std::string calls_path = argv[3];
    const std::size_t count = argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 4;

    sequence::ReaderParams params;
    params.bam_file = bam;
    params.fasta_file = fasta_path;
    auto readers = params.readers();
    if (!readers.ok()) return 1;
    // Pieces as the workers take them.
    auto chunks = readers->segments(16384, 0);
    if (!chunks.ok()) return 1;

    auto source_calls = bed::MeltovaBedReader::open(calls_path);
    if (!source_calls.ok()) return 1;

    const std::size_t base = live_bytes();
    auto alignments = readers->bam.reopen();
    if (!alignments.ok()) return 1;
    show("alignment reader", live_bytes(), base);
    bam::SiteReaders sites(*source_calls, readers->fasta);

    // The written parts come back to be filled again, as the pipeline hands them back to their worker.
    std::vector<bam::RecordPart> written;
    bam::RegionBuffers buffers;
    std::size_t peak = live_bytes();
    const bam::PartSink sink{[&] {
                                 bam::RecordPart part;
                                 if (!written.empty()) {
                                     part = std::move(written.back());
                                     written.pop_back();
                                 }
                                 return part;
                             },
                             [&](bam::RecordPart part, std::size_t, bool) {
                                 peak = std::max(peak, live_bytes());
                                 written.push_back(std::move(part));
                                 return true;
                             }};
    const std::size_t before = live_bytes();
    for (std::size_t index = 0; index < count; ++index) {
        const std::optional<sequence::ChunkRegion> chunk = chunks->next();
        if (!chunk) break;
        auto done = bam::rewrite_region(*alignments, sites, *chunk, bam::RewriteMode::Standard, false,
                                        bam::BamRewriteArgs{}.part_bytes, buffers, sink);
        if (!done.ok()) return 1;
    }
    show("segments: peak", peak, before);
    show("segments: after", live_bytes(), before);
    show("worker total", live_bytes(), base);
    return 0;
}
