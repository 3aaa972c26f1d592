/*
 * Checks, as copied bytes pass through, that a BGZF input ends with the standard empty end-of-file
 * block. `feed` keeps only the last 28 bytes seen, and `finish`, called after the last bytes,
 * compares them with that block. Plain VCF text and formats with no VCF form need no check, so for
 * them `feed` keeps nothing and `finish` succeeds.
 */
#include "convert/whole_input.hpp"

#include <algorithm>
#include <array>

namespace meltova::convert {

namespace {

// The standard empty BGZF block that ends a BGZF file.
constexpr std::array<std::uint8_t, 28> kBgzfEndBlock = {0x1f, 0x8b, 0x08, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0xff,
                                                        0x06, 0x00, 0x42, 0x43, 0x02, 0x00, 0x1b, 0x00, 0x03, 0x00,
                                                        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

bool is_bgzf(formats::VcfLikeFormat format) {
    const std::optional<formats::VcfFormat> vcf = format.vcf_format();
    return vcf && *vcf != formats::VcfFormat::Vcf;
}

}  // namespace

void WholeInput::feed(std::span<const std::uint8_t> bytes) {
    if (!is_bgzf(format_)) return;
    tail_.insert(tail_.end(), bytes.begin(), bytes.end());
    // The buffer is trimmed after each insert, so its size stays bounded however large a single
    // feed is. For example, 100 bytes fed onto 28 kept still leaves only the final 28.
    if (tail_.size() > kBgzfEndBlock.size()) {
        tail_.erase(tail_.begin(), tail_.end() - static_cast<std::ptrdiff_t>(kBgzfEndBlock.size()));
    }
}

Status WholeInput::finish() const {
    // Comparing both full ranges also fails when fewer than 28 bytes were fed, so an input shorter
    // than the end block is reported as truncated.
    if (is_bgzf(format_) && !std::equal(tail_.begin(), tail_.end(), kBgzfEndBlock.begin(), kBgzfEndBlock.end())) {
        return Report("the input ends without the BGZF end-of-file block")
            .note("The file is truncated: it was cut short while being written or copied");
    }
    return success();
}

}  // namespace meltova::convert
