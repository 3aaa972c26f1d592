/*
 * Builds the option definitions that several commands share, so each command passes only what
 * differs from the others. The thread option chains the command's own value check with a ceiling
 * check. A count above kMaxThreads is therefore refused whether it came from the command line or
 * the environment.
 */
#include "cli/shared_options.hpp"

#include <cstdint>
#include <utility>
#include <variant>

#include <fmt/format.h>

namespace meltova::cli {

std::optional<std::string> above_thread_limit(std::string_view text) {
    const auto count = parse_value<std::uint64_t>(text);
    // A text that does not read as an unsigned count gets no refusal here; for example "5000" is
    // refused and "abc" passes this check.
    if (const auto* value = std::get_if<std::uint64_t>(&count); value != nullptr && *value > kMaxThreads) {
        return fmt::format("the number of threads must be at most {}", kMaxThreads);
    }
    return std::nullopt;
}

Arg threads_option(const ThreadsOption& option) {
    return Arg::option(option.id)
        .short_name(option.short_name)
        .long_name("threads")
        .help(fmt::format("{}. At most {}", option.help, kMaxThreads))
        .long_help(option.long_help.empty() ? std::string()
                                            : fmt::format("{}\n\nAt most {}.", option.long_help, kMaxThreads))
        .env(option.env)
        .default_computed(option.default_text)
        .validator([check = option.value_check](std::string_view text) -> std::optional<std::string> {
            // The command's own check runs first, so an unreadable value reports its reading error
            // rather than the limit.
            if (auto reason = check(text)) return reason;
            return above_thread_limit(text);
        })
        .heading("Processing Options");
}

Arg output_option(std::string help, std::string default_path) {
    return Arg::option("output")
        .short_name('o')
        .help(std::move(help))
        .default_value(std::move(default_path))
        .heading("Output Options");
}

}  // namespace meltova::cli
