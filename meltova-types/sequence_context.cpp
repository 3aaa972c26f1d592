/*
 * Builds the five-base reference context of a position and renders it as the SC5 text or as a
 * debug line. `create` reads whichever of the bytes from index - 2 to index + 2 exist in the span,
 * converting each through `base_from_byte`. `sc5` and `debug_string` only read the filled fields.
 */
#include "meltova-types/sequence_context.hpp"

#include <fmt/format.h>

#include "utils/report_hook.hpp"

namespace meltova::types {
namespace {

std::string optional_text(const std::optional<Base>& base) {
    return base ? fmt::format("Some({})", to_char(*base)) : std::string("None");
}

}  // namespace

Result<SequenceContext> SequenceContext::create(std::size_t index, std::span<const std::uint8_t> reference) {
    // An empty span fails here for every index.
    if (index >= reference.size()) {
        return Report("Failed to get self base!")
            .note(bug_report_note());
    }
    SequenceContext context;
    context.me = base_from_byte(reference[index]);
    // Each side is tested before indexing, so no read falls outside the span; index 0 of 5 bytes
    // leaves both before fields empty.
    if (index >= 2) context.before_2 = base_from_byte(reference[index - 2]);
    if (index >= 1) context.before_1 = base_from_byte(reference[index - 1]);
    if (index + 1 < reference.size()) context.after_1 = base_from_byte(reference[index + 1]);
    if (index + 2 < reference.size()) context.after_2 = base_from_byte(reference[index + 2]);
    return context;
}

std::string SequenceContext::sc5() const {
    std::string out;
    for (const auto& base : {before_2, before_1, std::optional<Base>(me), after_1, after_2}) {
        if (base) out.push_back(to_char(*base));
    }
    return out;
}

std::string SequenceContext::debug_string() const {
    return fmt::format("SequenceContext {{ before_2: {}, before_1: {}, me: {}, after_1: {}, after_2: {} }}",
                       optional_text(before_2), optional_text(before_1), to_char(me), optional_text(after_1),
                       optional_text(after_2));
}

}  // namespace meltova::types
