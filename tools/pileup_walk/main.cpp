// Walks every pileup column of a sorted BAM or CRAM with htslib's pileup engine and does nothing else: the floor that
// the timing script measures `call` and `per-read` against. Skips the records htslib's engine skips by default
// (unmapped, secondary, QC-failed, duplicate) and prints the number of columns and the summed depth.
//
// Usage: meltova-pileup-walk ALIGNMENTS [REFERENCE]
#include <cstdint>
#include <cstdio>

#include "utils/hts_handles.hpp"

namespace {

struct Input {
    htsFile* file;
    sam_hdr_t* header;
};

int read_record(void* data, bam1_t* record) {
    const auto* input = static_cast<const Input*>(data);
    constexpr std::uint16_t kSkipped = BAM_FUNMAP | BAM_FSECONDARY | BAM_FQCFAIL | BAM_FDUP;
    while (true) {
        const int status = sam_read1(input->file, input->header, record);
        if (status < 0 || (record->core.flag & kSkipped) == 0) return status;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: meltova-pileup-walk ALIGNMENTS [REFERENCE]\n");
        return 2;
    }
    meltova::hts::HtsFilePtr file(hts_open(argv[1], "r"));
    if (!file) {
        std::fprintf(stderr, "meltova-pileup-walk: cannot open %s\n", argv[1]);
        return 1;
    }
    if (argc == 3 && hts_set_fai_filename(file.get(), argv[2]) != 0) {
        std::fprintf(stderr, "meltova-pileup-walk: cannot use reference %s\n", argv[2]);
        return 1;
    }
    meltova::hts::SamHdrPtr header(sam_hdr_read(file.get()));
    if (!header) {
        std::fprintf(stderr, "meltova-pileup-walk: cannot read the header of %s\n", argv[1]);
        return 1;
    }
    Input input{file.get(), header.get()};
    meltova::hts::BamPlpPtr engine(bam_plp_init(read_record, &input));
    bam_plp_set_maxcnt(engine.get(), 8000);

    std::uint64_t columns = 0;
    std::uint64_t depth = 0;
    int tid = 0;
    hts_pos_t pos = 0;
    int count = 0;
    while (bam_plp64_auto(engine.get(), &tid, &pos, &count) != nullptr) {
        ++columns;
        depth += static_cast<std::uint64_t>(count);
    }
    if (count < 0) {
        std::fprintf(stderr, "meltova-pileup-walk: cannot read %s\n", argv[1]);
        return 1;
    }
    std::printf("%llu columns, %llu bases\n", static_cast<unsigned long long>(columns),
                static_cast<unsigned long long>(depth));
    return 0;
}
