#include "train/model_output.hpp"

#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "utils/same_file.hpp"
#include "utils/staged_output.hpp"

namespace meltova::train {

std::string model_output_path(const std::string& output) {
    if (output == "-") return output;
    std::error_code error;
    if (output.ends_with('/') || output == kDefaultModelOutput || std::filesystem::is_directory(output, error)) {
        return (std::filesystem::path(output) / kDefaultModelFileName).string();
    }
    return output;
}

Status check_model_output(const std::string& output, const std::string& path, const std::vector<std::string>& inputs) {
    MELTOVA_TRY(refuse_output_over_input({{path}}, inputs));
    const auto not_created = [&output](Status status) {
        return std::move(status)
            .context("Failed to create output file for model serialization")
            .context(fmt::format("Failed to serialize model to {}", output));
    };
    MELTOVA_TRY(not_created(check_output_limits(path)));
    Status writable = check_output_writable(path);
    if (writable.ok()) return success();
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    std::error_code error;
    if (!parent.empty() && !std::filesystem::is_directory(parent, error)) {
        return std::move(writable)
            .context("Failed to create output parent directory")
            .context(fmt::format("Failed to create output directory: {}", output));
    }
    return not_created(std::move(writable));
}

Status prepare_output_directory(const std::string& output, const std::string& path) {
    if (path == "-") return success();
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (parent.empty()) return success();
    std::error_code error;
    std::filesystem::create_directories(parent, error);
    if (error) {
        return Report(error.message())
            .context("Failed to create output parent directory")
            .context(fmt::format("Failed to create output directory: {}", output));
    }
    return success();
}

}  // namespace meltova::train
