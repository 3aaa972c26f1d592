#include "cli/shared_options.hpp"

#include <utility>

namespace meltova::cli {

Arg threads_option(const ThreadsOption& option) {
    return Arg::option(option.id)
        .short_name(option.short_name)
        .long_name("threads")
        .help(option.help)
        .long_help(option.long_help)
        .env(option.env)
        .default_computed(option.default_text)
        .validator(option.value_check)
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
