// A calls BED as `per-read` and `bam` read it: the input is the text, compressed to BGZF, judged by its first lines as
// a calls and a per-read BED, indexed by htslib, then opened, searched for the first row from a position as the check
// against the alignments' lengths does, and queried through the index like a segment would. Every line also goes
// through the row parser directly, so that text the indexer refuses is parsed as well.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <htslib/bgzf.h>
#include <htslib/hts_log.h>
#include <htslib/tbx.h>

#include "bed/reader/bed_file_check.hpp"
#include "bed/reader/meltova_bed_reader.hpp"
#include "bed/reader/simple_meltova_bed_record.hpp"
#include "temp_file.hpp"

namespace {

using namespace meltova;

// Writes `text` as BGZF without compression (the index and the reader see real BGZF blocks).
bool write_bgzf(const std::string& path, std::string_view text) {
    BGZF* file = bgzf_open(path.c_str(), "wu");
    if (file == nullptr) std::abort();
    const bool written = text.empty() || bgzf_write(file, text.data(), text.size()) >= 0;
    return bgzf_close(file) == 0 && written;
}

void parse_lines(std::string_view text) {
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        auto row = bed::SimpleMeltovaBedRecord::parse(text.substr(0, end));
        if (row.ok()) (void)bed::debug_string(*row);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
}

}  // namespace

// htslib's messages about damaged input only slow the run.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    hts_set_log_level(HTS_LOG_OFF);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fuzz::TempFile bed(".bed.gz");
    static const fuzz::TempFile index(".bed.gz.tbi");
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    parse_lines(text);

    if (!write_bgzf(bed.path(), text)) std::abort();
    (void)bed::check_bed_file(bed.path(), bed::BedKind::Calls);
    (void)bed::check_bed_file(bed.path(), bed::BedKind::PerRead);
    std::remove(index.path().c_str());
    if (tbx_index_build3(bed.path().c_str(), index.path().c_str(), 0, 0, &tbx_conf_bed) != 0) return 0;
    auto reader = bed::MeltovaBedReader::open(bed.path());
    if (!reader.ok()) return 0;

    for (const std::string& name : reader->sequence_names()) {
        (void)reader->query(name, 1, UINT64_MAX);
        (void)reader->query(name, 100, 200);
        (void)reader->first_start_from(name, 150);
    }
    (void)reader->query("absent", 1, 10);
    (void)reader->first_start_from("absent", 0);
    return 0;
}
