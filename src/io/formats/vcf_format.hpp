#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "utils/index_family.hpp"

namespace meltova::formats {

// The kind of a VCF output or input: plain text, BGZF-compressed text, or BCF.
enum class VcfFormat : std::uint8_t { Vcf = 0, VcfCompressed = 1, Bcf = 2 };

struct VcfFormatInfo {
    VcfFormat format;
    std::string_view debug;     // "Vcf"
    std::string_view cli_name;  // the command-line value
    std::string_view help;
};

inline constexpr std::array<VcfFormatInfo, 3> kVcfFormats = {{
    {VcfFormat::Vcf, "Vcf", "vcf", "Text-based VCF format (.vcf)"},
    {VcfFormat::VcfCompressed, "VcfCompressed", "vcf-compressed", "Compressed text-based VCF format (.vcf.gz)"},
    {VcfFormat::Bcf, "Bcf", "bcf", "Binary VCF format (.bcf)"},
}};

// "Vcf", "VcfCompressed", "Bcf".
std::string_view debug_string(VcfFormat format) noexcept;
std::string_view cli_name(VcfFormat format) noexcept;

// The indexes found beside an output of the format: those of BGZF VCF or of BCF; none beside plain text.
constexpr IndexFamily index_family(VcfFormat format) noexcept {
    switch (format) {
        case VcfFormat::VcfCompressed:
            return IndexFamily::Tabix;
        case VcfFormat::Bcf:
            return IndexFamily::Bcf;
        case VcfFormat::Vcf:
            break;
    }
    return IndexFamily::None;
}

// A VCF-like format: a VCF-family file (`Vcf` holding its `VcfFormat`) or the internal record stream
// (`MessagePack`, ".mpk.lz4"). One byte: 0 to 2 the held `VcfFormat`, 3 the record stream.
//
// Thread safety: a value type.
class VcfLikeFormat {
  public:
    static constexpr std::uint8_t kMessagePackByte = 3;
    static constexpr std::string_view kMessagePackCliName = "mpk.lz4";

    static constexpr VcfLikeFormat vcf(VcfFormat format) noexcept {
        return VcfLikeFormat(static_cast<std::uint8_t>(format));
    }
    static constexpr VcfLikeFormat message_pack() noexcept { return VcfLikeFormat(kMessagePackByte); }

    constexpr bool is_message_pack() const noexcept { return byte_ == kMessagePackByte; }
    // The held `VcfFormat`; none for the record stream.
    constexpr std::optional<VcfFormat> vcf_format() const noexcept {
        if (is_message_pack()) return std::nullopt;
        return static_cast<VcfFormat>(byte_);
    }
    constexpr std::uint8_t byte() const noexcept { return byte_; }
    // The indexes found beside a file of the format; none beside the record stream.
    constexpr IndexFamily index_family() const noexcept {
        return is_message_pack() ? IndexFamily::None : formats::index_family(static_cast<VcfFormat>(byte_));
    }

    // "MessagePack", "Vcf(Bcf)".
    std::string debug_string() const;
    // "vcf", "vcf-compressed", "bcf", "mpk.lz4".
    std::string_view cli_name() const noexcept;
    // The format of an exact, case-sensitive command-line value; none for any other text.
    static std::optional<VcfLikeFormat> from_cli_name(std::string_view text) noexcept;

    // The format a file name asks for by its suffix, exact and case-sensitive, first match wins:
    // ".bcf" Vcf(Bcf), ".vcf.gz" Vcf(VcfCompressed), ".vcf" Vcf(Vcf), "mpk.lz4" (no dot needed) MessagePack.
    static std::optional<VcfLikeFormat> from_file_name(std::string_view name) noexcept;

    friend constexpr bool operator==(VcfLikeFormat, VcfLikeFormat) noexcept = default;

  private:
    constexpr explicit VcfLikeFormat(std::uint8_t byte) noexcept : byte_(byte) {}
    std::uint8_t byte_;
};

// The four values in command-line order: vcf, bcf, vcf-compressed, mpk.lz4.
inline constexpr std::array<VcfLikeFormat, 4> kVcfLikeCliOrder = {
    VcfLikeFormat::vcf(VcfFormat::Vcf), VcfLikeFormat::vcf(VcfFormat::Bcf),
    VcfLikeFormat::vcf(VcfFormat::VcfCompressed), VcfLikeFormat::message_pack()};

}  // namespace meltova::formats
