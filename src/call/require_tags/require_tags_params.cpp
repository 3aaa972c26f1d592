/*
 * Registers `--require-tags`, turns its `TAG=VALUE` texts into `TagValue`s in the order given, and
 * formats them for logs. `TagValue::parse` does all checking of a single value, once when the
 * command line is validated and again when the matches are read.
 */
#include "call/require_tags/require_tags_params.hpp"

#include <fmt/format.h>

namespace meltova::require_tags {

void RequireTagsParams::attach(cli::Command& command) {
    command.arg(cli::Arg::option("require_tags")
                    .value_name("REQUIRE_TAGS")
                    .help("Require reads to have a specific SAM tag value")
                    .long_help("Require reads to have a specific SAM tag value\n\nFormat: TAG=VALUE, e.g. "
                               "`--require-tags RG=mygroup`. Accepts one or more values (space-separated). A read is "
                               "kept if it matches any of the specified tag=value pairs.")
                    .num_values(1, cli::Arg::kUnbounded)
                    .multiple(true)
                    .validator([](std::string_view text) -> std::optional<std::string> {
                        // Parsing here rejects a bad value while the command line is checked, with
                        // the parser's own message; the parsed value is dropped and built again in
                        // `from_matches`.
                        auto parsed = TagValue::parse(text);
                        if (!parsed.ok()) return parsed.error().message();
                        return std::nullopt;
                    })
                    .heading("Input Options"));
}

Result<RequireTagsParams> RequireTagsParams::from_matches(const cli::Matches& matches) {
    RequireTagsParams params;
    for (const std::string& text : matches.values("require_tags")) {
        auto parsed = TagValue::parse(text);
        if (!parsed.ok()) {
            // The message quotes the raw text so the user sees which of several values failed.
            return Report(fmt::format("invalid value '{}' for 'require_tags': {}", text, parsed.error().message()));
        }
        params.require_tags.push_back(std::move(parsed).value());
    }
    return params;
}

std::string RequireTagsParams::debug_string() const {
    std::string tags;
    for (const TagValue& tag : require_tags) {
        // A separator goes only between entries, so an empty list prints `require_tags: []`.
        if (!tags.empty()) tags += ", ";
        tags += tag.debug_string();
    }
    return fmt::format("RequireTagsParams {{ require_tags: [{}] }}", tags);
}

}  // namespace meltova::require_tags
