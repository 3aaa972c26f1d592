/*
 * Turns htslib's end-of-file marker checks into a Status that names the missing marker and carries
 * a truncation note. It also reports whether a BGZF stream failed. `check_end_of_file` picks the
 * marker's name from the handle's format before asking htslib.
 */
#include "utils/hts_end_of_file.hpp"

#include <fmt/format.h>

#include "utils/utf8.hpp"

namespace meltova::hts {

namespace {

constexpr const char* kTruncatedNote = "The file is truncated: it was cut short while being written or copied";

// htslib's answers: 1 the marker is there, 0 it is not, 2 the file cannot seek, 3 the format has no marker.
Status marker_answer(int answer, std::string_view path, std::string_view marker) {
    if (answer == 0) {
        return Report(fmt::format("{} ends without the {}", quoted(path), marker)).note(kTruncatedNote);
    }
    // Negative answers are read errors. Answers 1, 2 and 3 all fall through to success, so
    // unseekable inputs and formats without a marker pass.
    if (answer < 0) return Report(fmt::format("the end of {} cannot be read", quoted(path)));
    return success();
}

}  // namespace

Status check_end_of_file(htsFile* file, std::string_view path) {
    const bool cram_file = hts_get_format(file)->format == cram;
    return marker_answer(hts_check_EOF(file), path,
                         cram_file ? "CRAM end-of-file container" : "BGZF end-of-file block");
}

Status check_end_of_file(BGZF* file, std::string_view path) {
    return marker_answer(bgzf_check_EOF(file), path, "BGZF end-of-file block");
}

// Only a handle with `is_bgzf` set has its `fp` read as a BGZF stream. Plain text and CRAM handles
// report false.
bool stream_failed(htsFile* file) noexcept { return file->is_bgzf != 0 && stream_failed(file->fp.bgzf); }

Report damaged_stream(std::string_view path) {
    return Report(fmt::format("the compressed data of {} is damaged or truncated", quoted(path)));
}

}  // namespace meltova::hts
