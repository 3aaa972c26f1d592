#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "io/formats/vcf_format.hpp"
#include "utils/result.hpp"

namespace meltova::convert {

// Checks that bytes copied unchanged form a whole file of their format, as they pass: a BGZF file (compressed VCF,
// BCF) ends with the BGZF end-of-file block; a record stream is one complete LZ4 frame, its end mark and checksums
// included. Plain VCF text has no end to check.
//
// Thread safety: one thread.
class WholeInput {
  public:
    explicit WholeInput(formats::VcfLikeFormat format);
    WholeInput(WholeInput&&) noexcept;
    WholeInput& operator=(WholeInput&&) noexcept;
    ~WholeInput();

    // Takes the next bytes of the input. Errors: the frame decoder's, for a damaged record stream.
    Status feed(std::span<const std::uint8_t> bytes);
    // After the last bytes. Errors: "the input ends without the BGZF end-of-file block", "the input ends inside
    // the LZ4 frame".
    Status finish() const;

  private:
    struct Frame;

    formats::VcfLikeFormat format_;
    std::vector<std::uint8_t> tail_;  // the last bytes seen, up to one BGZF end block
    std::unique_ptr<Frame> frame_;
};

}  // namespace meltova::convert
