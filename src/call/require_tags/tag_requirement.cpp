/*
 * Decides whether a BAM record carries one of the required string tag values. `allows` locates the
 * auxiliary block from the record's core lengths and tries each wanted `TagValue` in turn;
 * `has_string_tag` walks the fields, stepping over other tags with `fixed_field_size` and
 * `array_element_size`. A null list, left when no tags were given, lets every record pass.
 */
#include "call/require_tags/tag_requirement.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

namespace meltova::require_tags {

namespace {

// Total size of a non-string field (tag, type and value), or nothing for a type without a fixed size.
std::optional<std::size_t> fixed_field_size(std::uint8_t type) noexcept {
    // Sizes include the 2-byte tag and the type byte: a 1-byte value gives 4, 2 bytes give 5, 4
    // bytes give 7, and 8 bytes give 11.
    switch (type) {
        case 'A':
        case 'c':
        case 'C':
            return 4;
        case 's':
        case 'S':
            return 5;
        case 'i':
        case 'I':
        case 'f':
            return 7;
        case 'd':
            return 11;
        default:
            return std::nullopt;
    }
}

std::optional<std::size_t> array_element_size(std::uint8_t subtype) noexcept {
    switch (subtype) {
        case 'c':
        case 'C':
            return 1;
        case 's':
        case 'S':
            return 2;
        case 'i':
        case 'I':
        case 'f':
            return 4;
        default:
            return std::nullopt;
    }
}

// Whether the first field tagged `tag` in `aux` is a string equal to `value`.
bool has_string_tag(std::span<const std::uint8_t> aux, const TagValue& wanted) noexcept {
    std::size_t at = 0;
    // A tag and a type byte must remain; because each step checks `size <= remaining`, `at` never
    // passes the end and the subtraction cannot wrap.
    while (aux.size() - at >= 3) {
        const std::uint8_t* field = aux.data() + at;
        const std::size_t remaining = aux.size() - at;
        const std::uint8_t type = field[2];
        if (field[0] == static_cast<std::uint8_t>(wanted.tag[0]) &&
            field[1] == static_cast<std::uint8_t>(wanted.tag[1])) {
            // Only the first field with the wanted tag decides: a non-string one fails the match
            // even if a later duplicate is a string.
            if (type != 'Z') return false;
            const auto* value = reinterpret_cast<const char*>(field + 3);
            // Bounded by the end of the data, so a last string without its NUL is compared up to
            // the end.
            const std::size_t length = strnlen(value, remaining - 3);
            return std::string_view(value, length) == wanted.value.view();
        }
        std::size_t size = 0;
        if (auto fixed = fixed_field_size(type)) {
            size = *fixed;
        } else if (type == 'Z' || type == 'H') {
            const void* nul = std::memchr(field + 3, 0, remaining - 3);
            if (nul == nullptr) return false;
            // The size runs from the field's first byte through the NUL: for example, tag, type,
            // "ab" and NUL give 6.
            size = static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - field) + 1;
        } else if (type == 'B') {
            if (remaining < 8) return false;
            const auto element = array_element_size(field[3]);
            if (!element) return false;
            const std::uint32_t count =
                static_cast<std::uint32_t>(field[4]) | (static_cast<std::uint32_t>(field[5]) << 8) |
                (static_cast<std::uint32_t>(field[6]) << 16) | (static_cast<std::uint32_t>(field[7]) << 24);
            // Computed in 64 bits so that a huge count cannot wrap: for example, subtype 's' with
            // count 3 gives a 6-byte body and a 14-byte field.
            const std::uint64_t body = std::uint64_t{count} * *element;
            if (body > remaining - 8) return false;
            size = 8 + static_cast<std::size_t>(body);
        } else {
            return false;
        }
        if (size > remaining) return false;
        at += size;
    }
    return false;
}

}  // namespace

TagRequirement::TagRequirement(std::vector<TagValue> tags) {
    if (!tags.empty()) tags_ = std::make_shared<const std::vector<TagValue>>(std::move(tags));
}

bool TagRequirement::allows(const bam1_t& record) const noexcept {
    if (!tags_) return true;
    if (tags_->empty() || record.l_data < 0 || record.data == nullptr) return false;
    const auto data_size = static_cast<std::uint64_t>(record.l_data);
    // The auxiliary data follow the name, the CIGAR, the packed sequence and the qualities.
    const std::uint64_t aux_start =
        std::uint64_t{record.core.l_qname} + std::uint64_t{record.core.n_cigar} * 4 +
        (static_cast<std::uint64_t>(record.core.l_qseq < 0 ? 0 : record.core.l_qseq) + 1) / 2 +
        static_cast<std::uint64_t>(record.core.l_qseq < 0 ? 0 : record.core.l_qseq);
    // Needs room for at least one field header, so a record without auxiliary data never passes.
    if (aux_start > data_size || data_size - aux_start < 3) return false;
    const std::span aux(record.data + aux_start, static_cast<std::size_t>(data_size - aux_start));
    // The wanted values are alternatives: the first match passes the record.
    for (const TagValue& wanted : *tags_) {
        if (has_string_tag(aux, wanted)) return true;
    }
    return false;
}

}  // namespace meltova::require_tags
