#pragma once

#include <string_view>

#include <htslib/bgzf.h>
#include <htslib/hts.h>

#include "utils/result.hpp"

// Telling a damaged BGZF or CRAM input from a shorter one. htslib takes a file cut short at a block boundary, or a
// seek wholly past its end, for a clean end, and its threaded BGZF reader ends a stream whose block fails to decode
// as if it had ended; the end-of-file marker and the stream's error code tell them apart.
//
// Thread safety: the handles belong to the calling thread.
namespace meltova::hts {

// Fails when a BGZF-compressed or CRAM file does not end with its end-of-file marker ("{path} ends without the BGZF
// end-of-file block"). Plain files and inputs that cannot seek (pipes) pass. Call before starting the handle's
// decompression threads.
Status check_end_of_file(htsFile* file, std::string_view path);
Status check_end_of_file(BGZF* file, std::string_view path);

// Whether the BGZF stream under `file` met a read or decode error. False for inputs that are not BGZF.
bool stream_failed(htsFile* file) noexcept;
inline bool stream_failed(const BGZF* file) noexcept { return file != nullptr && file->errcode != 0; }

// "the compressed data of {path} is damaged or truncated", for a read that ended on a stream error.
Report damaged_stream(std::string_view path);

}  // namespace meltova::hts
