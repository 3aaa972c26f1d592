#include "utils/same_file.hpp"

#include <filesystem>
#include <system_error>

#include <fmt/format.h>

namespace meltova {

Status refuse_output_over_input(const std::vector<std::string>& outputs, const std::vector<std::string>& inputs) {
    for (const std::string& output : outputs) {
        if (output == "-") continue;
        for (const std::string& input : inputs) {
            if (input == "-") continue;
            std::error_code error;
            if (!std::filesystem::equivalent(input, output, error)) continue;
            return Report(fmt::format("Input and output are the same file `{}`", output))
                .note("Writing the output would destroy the input before it is read; choose another output path");
        }
    }
    return success();
}

}  // namespace meltova
