// VCF input of `convert` (plain, BGZF or BCF; htslib tells them apart): the input is written to a memory-backed file,
// opened as `convert` opens it, and every record is turned into a calls-BED row and written.
#include <cstddef>
#include <cstdint>
#include <cstdlib>


#include "bed/meltova1/meltova1_bed_format.hpp"
#include "bed/writer/bed_sink.hpp"
#include "convert/vcf_input.hpp"
#include "temp_file.hpp"

namespace {

using namespace meltova;

// htslib reads records of any size; a few thousand cover every path.
constexpr int kMaxRecords = 4096;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fuzz::TempFile input(".vcf");
    static auto sink = bed::BedSink::open("/dev/null", bed::BedFormat::Bed);
    if (!sink.ok()) std::abort();
    input.write(data, size);

    auto vcf = convert::VcfInput::open(input.path());
    if (!vcf.ok()) return 0;
    for (int i = 0; i < kMaxRecords; ++i) {
        auto read = vcf->next();
        if (!read.ok() || !*read) break;
        for (const bool include_empty : {false, true}) {
            auto row = bed::Meltova1BedFormat::from_vcf(vcf::RecordView{vcf->header(), vcf->record()},
                                                        bed::BedRecordsFilterParams{.include_empty = include_empty});
            if (row.ok() && *row && !(*row)->write(*sink).ok()) std::abort();
        }
    }
    return 0;
}
