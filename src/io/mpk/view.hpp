#pragma once

#include "io/mpk/mpk_view_params.hpp"
#include "utils/result.hpp"

namespace meltova::record_stream {

// The `view` subcommand: prints a record stream as JSON lines, one compact object per entry ({"Header":...},
// {"VcfHeader":...}, then {"Record":...} per position), streaming one entry at a time.
//
// An output that is the input (or its index) is refused. The input is read up to its header before the output is
// created, so a stream that cannot be read leaves no output behind. A failing entry ends the run with its report
// after the lines before it are written to standard output or a device; a file output is staged and kept only when
// the run succeeds. A failed write is reported as the write error itself.
Status view(const MpkViewParams& params);

}  // namespace meltova::record_stream
