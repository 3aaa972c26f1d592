/*
 * Supplies the version header this program writes and the debug texts of both header entries,
 * rendering each vector as a bracketed list with comma-separated items.
 */
#include "io/mpk/mpk_header.hpp"

#include <fmt/format.h>

#include "sequence/short_string.hpp"

namespace meltova::record_stream {
namespace {

// Renders each item with text and joins the results with ", "; an empty vector gives "[]".
template <class T, class F>
std::string list_text(const std::vector<T>& items, F&& text) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += ", ";
        out += text(items[i]);
    }
    out += "]";
    return out;
}

}  // namespace

// Takes the version text from the MELTOVA_VERSION macro.
MpkHeader MpkHeader::current() { return MpkHeader{MELTOVA_VERSION}; }

// The doubled braces are fmt escapes for literal braces; the version passes through
// sequence::debug_string to get its quoted form.
std::string debug_string(const MpkHeader& header) {
    return fmt::format("MpkHeader {{ meltova_version: {} }}", sequence::debug_string(header.meltova_version));
}

std::string debug_string(const MpkVcfHeader& header) {
    return fmt::format(
        "MpkVcfHeader {{ contigs: {}, samples: {}, metadata: {} }}",
        list_text(header.contigs, [](const Contig& c) { return debug_string(c); }),
        list_text(header.samples, [](const sequence::ShortString& s) { return sequence::debug_string(s); }),
        list_text(header.metadata, [](const std::string& s) { return sequence::debug_string(s); }));
}

}  // namespace meltova::record_stream
