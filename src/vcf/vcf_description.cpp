/*
 * Renders a VcfDescription as a Markdown page: a title, a line linking the VCF specification, then
 * a two-column filter table and two five-column tables of INFO and FORMAT fields. Every piece of
 * text goes in order through write_text to the byte sink. The first failed write returns its error
 * unchanged, and what came before it stays written.
 */
#include "vcf/vcf_description.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace meltova::vcf_record {

namespace {

constexpr std::string_view kSpecificationUrl = "https://samtools.github.io/hts-specs/VCFv4.5.pdf";
constexpr std::string_view kFieldTableHead =
    "| Name | Description | VCF Type | Value Type | Occurance |\n"
    "| -- | -- | -- | -- | -- |\n";

// Passes the text's bytes as they are, with no terminator or change of encoding.
Status write_text(mpk::ByteSink& out, std::string_view text) {
    return out.write(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Serves both INFO and FORMAT definitions, which share the members used here. Its five cells line
// up with the columns of kFieldTableHead.
template <class Definition>
std::string field_row(const Definition& field) {
    return fmt::format("| **`{}`** | {} | `{}` | `{}` | {} |\n", field.name(), field.description, field.type,
                       field.value_type, field.number.text());
}

}  // namespace

Status VcfDescription::to_markdown(mpk::ByteSink& out) const {
    MELTOVA_TRY(write_text(out, "# VCF Fields\n"));
    MELTOVA_TRY(
        write_text(out, fmt::format("Meltova's output follows the [VCFv4.5 specification]({}).\n", kSpecificationUrl)));
    MELTOVA_TRY(write_text(out, "## Filters\n| Name | Description |\n| -- | -- |\n"));
    for (const vcf::reflect::Filter& filter : filters) {
        MELTOVA_TRY(write_text(out, fmt::format("| **`{}`** | {} |\n", filter.name(), filter.description)));
    }
    MELTOVA_TRY(write_text(out, "## Info Fields\n"));
    MELTOVA_TRY(write_text(out, kFieldTableHead));
    for (const vcf::reflect::Info& info : infos) MELTOVA_TRY(write_text(out, field_row(info)));
    MELTOVA_TRY(write_text(out, "## Format Fields\n"));
    MELTOVA_TRY(write_text(out, kFieldTableHead));
    for (const vcf::reflect::Format& format : formats) MELTOVA_TRY(write_text(out, field_row(format)));
    // The sink is flushed only after the whole page, and a flush error is the result too.
    return out.flush();
}

}  // namespace meltova::vcf_record
