#include "train/model_output.hpp"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>
#include <unistd.h>

#include "call/ml/combined_model.hpp"

namespace meltova::train {

std::string model_output_path(const std::string& output) {
    if (output == "-") return output;
    std::error_code error;
    if (output.ends_with('/') || std::filesystem::is_directory(output, error)) {
        return (std::filesystem::path(output) / kDefaultModelFileName).string();
    }
    return output;
}

Status prepare_output_directory(const std::string& path) {
    if (path == "-") return success();
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (parent.empty()) return success();
    std::error_code error;
    std::filesystem::create_directories(parent, error);
    if (error) {
        return Report(error.message()).context(fmt::format("Failed to create output directory: {}", parent.string()));
    }
    return success();
}

Status write_model_file(const ml::MeltovaFlatModel& model, const std::string& path) {
    if (path == "-") return call::ml::save_combined_model(model, path);
    const std::filesystem::path target(path);
    const std::string temporary =
        (target.parent_path() / fmt::format(".{}.{}.tmp", target.filename().string(), ::getpid())).string();
    Status written = call::ml::save_combined_model(model, temporary);
    if (written.ok() && std::rename(temporary.c_str(), path.c_str()) != 0) {
        written = Report::from_errno(errno).context("Failed to move the written model into place");
    }
    if (!written.ok()) std::remove(temporary.c_str());
    return written;
}

}  // namespace meltova::train
