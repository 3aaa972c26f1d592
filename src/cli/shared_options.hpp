#pragma once

#include <cstddef>
#include <string>

#include "cli/arg.hpp"
#include "cli/value_parser.hpp"

namespace meltova::cli {

// The options that several commands define alike, each defined here once with what differs between the commands.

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

// `--threads` under "Processing Options".
Arg threads_option(const ThreadsOption& option);

// `-o, --output <OUTPUT>` under "Output Options".
Arg output_option(std::string help, std::string default_path);

}  // namespace meltova::cli
