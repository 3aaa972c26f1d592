#include "utils/same_file.hpp"

#include <array>
#include <filesystem>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

namespace meltova {

namespace {

constexpr std::array<std::string_view, 5> kIndexSuffixes = {".bai", ".crai", ".csi", ".tbi", ".fai"};

bool same_regular_file(const std::string& a, const std::string& b) {
    std::error_code error;
    return std::filesystem::is_regular_file(a, error) && std::filesystem::equivalent(a, b, error);
}

Report refusal(const std::string& output, std::string note) {
    return Report(fmt::format("Input and output are the same file `{}`", output)).note(std::move(note));
}

}  // namespace

Status refuse_output_over_input(const std::vector<std::string>& outputs, const std::vector<std::string>& inputs) {
    for (const std::string& output : outputs) {
        if (output == "-") continue;
        for (const std::string& input : inputs) {
            if (input == "-") continue;
            if (same_regular_file(output, input)) {
                return refusal(output,
                               "Writing the output would destroy the input before it is read; choose "
                               "another output path");
            }
            for (const std::string_view suffix : kIndexSuffixes) {
                const std::string index = input + std::string(suffix);
                if (same_regular_file(output, index)) {
                    return refusal(output, fmt::format("`{}` is the index of the input `{}`; choose another output "
                                                       "path",
                                                       index, input));
                }
            }
        }
    }
    return success();
}

}  // namespace meltova
