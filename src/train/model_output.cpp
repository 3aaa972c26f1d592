/*
 * Resolves the model's output path and vets it before the run, then makes its folders after
 * collection. model_output_path turns an --output value into a file path. check_model_output
 * refuses a path or any folder to be made that would stand over an input, checks file-system
 * limits and writability, and picks the error context by whether a folder or the file is at fault.
 * prepare_output_directory creates the folders. Both folder failures go through
 * folder_not_created, so their wording is the same.
 */
#include "train/model_output.hpp"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>
#include <sys/stat.h>

#include "utils/output_folders.hpp"
#include "utils/same_file.hpp"
#include "utils/staged_output.hpp"

namespace meltova::train {

namespace {

// Adds two contexts, inner first, so the outermost line names the --output value as the user gave
// it.
Report folder_not_created(Report cause, const std::string& output) {
    return std::move(cause)
        .context("Failed to create output parent directory")
        .context(fmt::format("Failed to create output directory: {}", output));
}

// Refuses a link to nothing where the folders of the model file `path` are made, below the missing `folders`: making
// a folder there fails.
Status refuse_link_to_nothing(const std::string& path, const std::vector<std::string>& folders) {
    // The link is looked for just above the first entry of folders, or above the file itself when
    // no folder is missing; for example, folders starting with a/b give above = a.
    const std::filesystem::path above = std::filesystem::path(folders.empty() ? path : folders.front()).parent_path();
    struct stat info {};
    // Passes unless above is a symbolic link (lstat) and following it (stat) fails with ENOENT;
    // any other lstat or stat failure is left to the other checks.
    if (above.empty() || ::lstat(above.c_str(), &info) != 0 || !S_ISLNK(info.st_mode) ||
        ::stat(above.c_str(), &info) == 0 || errno != ENOENT) {
        return success();
    }
    std::error_code error;
    // An error from read_symlink is ignored, and the note then shows an empty target.
    const std::filesystem::path target = std::filesystem::read_symlink(above, error);
    return Report(std::generic_category().message(EEXIST))
        .note(fmt::format("`{}` is a symbolic link to `{}`, which does not exist", above.string(), target.string()));
}

}  // namespace

std::string model_output_path(const std::string& output) {
    // "-" stands for standard output and never has a file name appended.
    if (output == "-") return output;
    std::error_code error;
    // A trailing slash names a directory even if it does not exist yet. An error from is_directory
    // counts as "not a directory", so the path is kept as a file. For example, "models/" becomes
    // "models/meltova_combined.rf.mpk.lz4".
    if (output.ends_with('/') || output == kDefaultModelOutput || std::filesystem::is_directory(output, error)) {
        return (std::filesystem::path(output) / kDefaultModelFileName).string();
    }
    return output;
}

Status check_model_output(const std::string& output, const std::string& path, const std::vector<std::string>& inputs) {
    MELTOVA_TRY(refuse_output_over_input({{path}}, inputs));
    // Each folder the run makes is an output name too: none may stand where htslib reads or writes an input's index.
    const std::vector<std::string> folders = missing_folders(path);
    for (const std::string& folder : folders) MELTOVA_TRY(refuse_output_over_input({{folder}}, inputs));
    const auto not_created = [&output](Status status) {
        return std::move(status)
            .context("Failed to create output file for model serialization")
            .context(fmt::format("Failed to serialize model to {}", output));
    };
    // A limit failure always gets the file contexts, never the folder ones.
    MELTOVA_TRY(not_created(check_output_limits(path)));
    Status writable = check_output_writable(path);
    // With the path writable, the only folder problem left is a link to nothing above the folders
    // that are to be made.
    if (writable.ok()) {
        Status linked = refuse_link_to_nothing(path, folders);
        if (!linked.ok()) return folder_not_created(std::move(linked).error(), output);
        return success();
    }
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    std::error_code error;
    // If the path is not writable and its parent is not a directory, the report is a folder
    // failure; otherwise the file itself could not be created.
    if (!parent.empty() && !std::filesystem::is_directory(parent, error)) {
        return folder_not_created(std::move(writable).error(), output);
    }
    return not_created(std::move(writable));
}

// Run after collection on the path already checked; a failure gets the same folder contexts as in
// check_model_output.
Result<std::vector<std::string>> prepare_output_directory(const std::string& output, const std::string& path) {
    Result<std::vector<std::string>> made = make_output_folders(path);
    if (!made.ok()) return folder_not_created(std::move(made).error(), output);
    return made;
}

}  // namespace meltova::train
