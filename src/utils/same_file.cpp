#include "utils/same_file.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "utils/staged_output.hpp"

namespace meltova {

namespace {

constexpr std::array<std::string_view, 6> kIndexSuffixes = {".bai", ".crai", ".csi", ".tbi", ".fai", ".gzi"};

// The index names htslib also finds with the extension replaced: `x.bai` beside `x.bam`, `x.crai` beside `x.cram`.
constexpr std::array<std::pair<std::string_view, std::string_view>, 2> kReplacedExtensions = {
    {{".bam", ".bai"}, {".cram", ".crai"}}};

// Every index path htslib looks for beside the input.
std::vector<std::string> input_indexes(const std::string& input) {
    std::vector<std::string> paths;
    for (const std::string_view suffix : kIndexSuffixes) paths.push_back(input + std::string(suffix));
    for (const auto& [extension, index] : kReplacedExtensions) {
        if (input.ends_with(extension)) {
            paths.push_back(input.substr(0, input.size() - extension.size()) + std::string(index));
        }
    }
    return paths;
}

bool same_regular_file(const std::string& a, const std::string& b) {
    std::error_code error;
    return std::filesystem::is_regular_file(a, error) && std::filesystem::equivalent(a, b, error);
}

// The file a path names, for comparison: the output's target with its folder's links resolved.
Result<std::filesystem::path> identity(const std::string& path) {
    MELTOVA_TRY_ASSIGN(const std::string target, output_target(path));
    std::error_code error;
    std::filesystem::path resolved = std::filesystem::weakly_canonical(std::filesystem::absolute(target, error), error);
    if (error) return std::filesystem::path(target).lexically_normal();
    return resolved;
}

Report refusal(const std::string& output, std::string note) {
    return Report(fmt::format("Input and output are the same file `{}`", output)).note(std::move(note));
}

// The input, or the index of an input, that the file `path` is; none when it is neither.
struct InputMatch {
    const std::string* input;
    std::string index;  // empty for the input itself
};

std::optional<InputMatch> input_at(const std::string& path, const std::vector<std::string>& inputs) {
    for (const std::string& input : inputs) {
        if (input == "-") continue;
        if (same_regular_file(path, input)) return InputMatch{&input, ""};
        for (std::string& index : input_indexes(input)) {
            if (same_regular_file(path, index)) return InputMatch{&input, std::move(index)};
        }
    }
    return std::nullopt;
}

}  // namespace

Status refuse_aliased_outputs(std::span<const NamedOutput> outputs) {
    struct Known {
        const NamedOutput* output;
        std::filesystem::path file;
        std::vector<std::filesystem::path> indexes;  // those its commit removes
    };
    std::vector<Known> known;
    for (const NamedOutput& output : outputs) {
        if (output.file.path == "-") continue;
        MELTOVA_TRY_ASSIGN(std::filesystem::path file, identity(output.file.path));
        MELTOVA_TRY_ASSIGN(const std::vector<std::string> removed,
                           removed_indexes(output.file.path, output.file.indexes));
        std::vector<std::filesystem::path> indexes;
        for (const std::string& index : removed) {
            MELTOVA_TRY_ASSIGN(std::filesystem::path index_file, identity(index));
            indexes.push_back(std::move(index_file));
        }
        known.push_back({&output, std::move(file), std::move(indexes)});
    }
    const auto show = [](const NamedOutput& output) {
        return fmt::format("'{}' ('{}')", output.option, output.file.path);
    };
    for (std::size_t a = 0; a < known.size(); ++a) {
        for (std::size_t b = 0; b < known.size(); ++b) {
            if (a == b) continue;
            const NamedOutput& first = *known[a].output;
            const NamedOutput& second = *known[b].output;
            if (a < b && known[a].file == known[b].file) {
                return Report(fmt::format("the outputs of {} and {} are the same file", show(first), show(second)));
            }
            const std::vector<std::filesystem::path>& indexes = known[a].indexes;
            if (std::find(indexes.begin(), indexes.end(), known[b].file) != indexes.end()) {
                return Report(
                    fmt::format("the output of {} is an index of the output of {}", show(second), show(first)));
            }
        }
    }
    return success();
}

Status refuse_output_over_input(const std::vector<OutputFile>& outputs, const std::vector<std::string>& inputs) {
    for (const OutputFile& output : outputs) {
        if (output.path == "-") continue;
        if (const std::optional<InputMatch> match = input_at(output.path, inputs)) {
            if (match->index.empty()) {
                return refusal(output.path,
                               "Writing the output would destroy the input before it is read; choose another output "
                               "path");
            }
            return refusal(output.path, fmt::format("`{}` is the index of the input `{}`; choose another output path",
                                                    match->index, *match->input));
        }
        MELTOVA_TRY_ASSIGN(const std::vector<std::string> indexes, removed_indexes(output.path, output.indexes));
        for (const std::string& index : indexes) {
            const std::optional<InputMatch> match = input_at(index, inputs);
            if (!match) continue;
            const std::string what = match->index.empty() ? fmt::format("the input `{}`", *match->input)
                                                          : fmt::format("the index of the input `{}`", *match->input);
            return Report(fmt::format("Writing `{}` would remove `{}`, {}", output.path, index, what))
                .note("A new output replaces the indexes of its earlier version beside it; choose another output path");
        }
    }
    return success();
}

}  // namespace meltova
