// Alignment records as `bam` reads them, with their auxiliary fields: the input is uncompressed BAM record data
// (each record with its length prefix, as after the header of a BAM file), read by htslib from memory. Every record
// goes through the tag checks and additions of `bam standard` and `bam legacy` and the `--require-tags` filter.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <htslib/bgzf.h>
#include <htslib/hfile.h>
#include <htslib/sam.h>

#include "bam/base_modification.hpp"
#include "call/require_tags/tag_requirement.hpp"
#include "utils/hts_handles.hpp"

namespace {

using namespace meltova;

constexpr int kMaxRecords = 256;

struct BgzfCloser {
    void operator()(BGZF* file) const noexcept { bgzf_close(file); }
};

const require_tags::TagRequirement& requirement() {
    static const require_tags::TagRequirement tags = [] {
        std::vector<require_tags::TagValue> values;
        for (const char* text : {"RG=grp1", "XG=CT", "MM=C+m,0;"}) {
            auto value = require_tags::TagValue::parse(text);
            if (!value.ok()) std::abort();
            values.push_back(std::move(value).value());
        }
        return require_tags::TagRequirement(std::move(values));
    }();
    return tags;
}

types::Strand strand_of(std::uint16_t flag) {
    return (flag & BAM_FREVERSE) != 0 ? types::Strand::OB : types::Strand::OT;
}

void annotate(const bam1_t* record) {
    (void)requirement().allows(*record);
    for (const char* tag : {"MM", "ML", "XR", "XG", "XM"}) (void)bam_aux_get(record, tag);

    const auto length = static_cast<std::size_t>(record->core.l_qseq);
    std::string letters(length, 'N');
    const std::uint8_t* seq = bam_get_seq(record);
    for (std::size_t i = 0; i < length; ++i) letters[i] = seq_nt16_str[bam_seqi(seq, i)];
    const types::Strand strand = strand_of(record->core.flag);
    std::vector<std::uint32_t> positions;
    bam::ReadMarks marks;
    for (std::size_t i = 0; i < length; ++i) {
        if (letters[i] != 'T' && letters[i] != 'A') continue;
        positions.push_back(static_cast<std::uint32_t>(i));
        marks[static_cast<std::uint32_t>(i)] = bam::ReadMark{letters[i] == 'T', bam::CytosineContext::CpG};
    }

    hts::Bam1Ptr standard(bam_dup1(record));
    if (!standard) std::abort();
    (void)bam::MethylatedPositions::make(strand, letters, positions).apply_to_record(standard.get());
    hts::Bam1Ptr legacy(bam_dup1(record));
    if (!legacy) std::abort();
    (void)bam::XrTags::new_legacy(length, strand, (record->core.flag & BAM_FREAD1) != 0, marks)
        .apply_to_record(legacy.get());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The memory file owns its buffer.
    char* buffer = static_cast<char*>(std::malloc(size == 0 ? 1 : size));
    if (buffer == nullptr) std::abort();
    if (size > 0) std::memcpy(buffer, data, size);
    hFILE* memory = hopen("mem:", "r:", buffer, size);
    if (memory == nullptr) std::abort();
    std::unique_ptr<BGZF, BgzfCloser> file(bgzf_hopen(memory, "r"));
    if (!file) std::abort();

    hts::Bam1Ptr record(bam_init1());
    for (int i = 0; i < kMaxRecords && bam_read1(file.get(), record.get()) >= 0; ++i) annotate(record.get());
    return 0;
}
