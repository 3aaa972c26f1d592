#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "io/formats/vcf_format.hpp"
#include "utils/result.hpp"

namespace meltova::convert {

// Checks that bytes copied unchanged form a whole file of their format, as they pass: a BGZF file (compressed VCF,
// BCF) ends with the BGZF end-of-file block. Plain VCF text has no end to check. (A record stream is checked by
// reading it.)
//
// Thread safety: one thread.
class WholeInput {
  public:
    explicit WholeInput(formats::VcfLikeFormat format) : format_(format) {}

    // Takes the next bytes of the input.
    void feed(std::span<const std::uint8_t> bytes);
    // After the last bytes. Error: "the input ends without the BGZF end-of-file block".
    Status finish() const;

  private:
    formats::VcfLikeFormat format_;
    std::vector<std::uint8_t> tail_;  // the last bytes seen, up to one BGZF end block
};

}  // namespace meltova::convert
