/*
 * Builds the metadata lines of the `call` output header: the program version, the command line,
 * the options as compact JSON and the reference path, in that order. The command line joins the
 * process arguments, rewriting any argument that is not valid UTF-8 byte by byte.
 */
#include "call/writer/header_metadata.hpp"

#include "call/writer/call_params_json.hpp"
#include "utils/utf8.hpp"

namespace meltova::call {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

void append_argument(std::string& out, const std::string& argument) {
    // A valid argument is copied whole, so valid multibyte characters survive unchanged.
    if (is_valid_utf8(argument)) {
        out += argument;
        return;
    }
    // Each ASCII byte is kept and every other byte becomes `kReplacement`, so two invalid bytes
    // give two replacements.
    for (const char byte : argument) {
        if (static_cast<unsigned char>(byte) < 0x80) {
            out += byte;
        } else {
            out += kReplacement;
        }
    }
}

}  // namespace

std::string command_line_text(std::span<const std::string> arguments) {
    std::string out;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0) out += ' ';
        append_argument(out, arguments[i]);
    }
    return out;
}

Result<std::vector<std::string>> header_metadata(const CallParams& params, std::span<const std::string> arguments) {
    std::vector<std::string> lines;
    lines.push_back("meltovaVersion=" MELTOVA_VERSION);
    lines.push_back("meltovaCommand=" + command_line_text(arguments));
    // A failure to serialize the config fails the whole header.
    MELTOVA_TRY_ASSIGN(const std::string config, config_json(params));
    lines.push_back("meltovaConfig=" + config);
    lines.push_back("reference=" + params.segments.fasta_file);
    return lines;
}

}  // namespace meltova::call
