#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "cli/arg.hpp"
#include "cli/value_parser.hpp"

namespace meltova::cli {

// The options that several commands define alike, each defined here once with what differs between the commands.

// The most threads any command takes, above the hardware threads of the largest single machines.
inline constexpr std::size_t kMaxThreads = 4096;

// How one command's thread count differs from the others'.
struct ThreadsOption {
    std::string id = "threads";  // the key of the parse result; the value name is its upper case
    char short_name = '@';       // '\0': `--threads` alone
    std::string help{};
    std::string long_help{};  // empty: the help
    std::string env{};        // empty: no environment fallback
    DefaultAccessor default_text = nullptr;
    Validator value_check = &parse_error<std::size_t>;  // the value's type
};

// The refusal of a thread count above `kMaxThreads`; none for a smaller count or a text that is no count.
std::optional<std::string> above_thread_limit(std::string_view text);

// `--threads` under "Processing Options". Its value, from the command line or the environment, must also be at most
// `kMaxThreads`, which its help states.
Arg threads_option(const ThreadsOption& option);

// `-o, --output <OUTPUT>` under "Output Options".
Arg output_option(std::string help, std::string default_path);

}  // namespace meltova::cli
