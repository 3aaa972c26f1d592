/*
 * Finds the report-script directory. A named directory either wins or fails outright. Otherwise,
 * candidates beside the executable and in the working directory are built from path results the
 * caller has already fetched, then checked in that order. A candidate that cannot be formed is
 * logged and skipped, so one unknown path does not stop the other from being tried. The final
 * error lists every candidate that was checked.
 */
#include "mbias/scripts_dir.hpp"

#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "utils/logging.hpp"
#include "utils/utf8.hpp"

namespace meltova::mbias {

namespace {

constexpr std::string_view kLogTarget = "meltova::mbias";

// The error_code overload does not throw, so an error while checking, such as a permission
// failure, counts as not existing.
bool path_exists(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

Result<std::filesystem::path> beside_executable(const Result<std::filesystem::path>& executable) {
    Result<std::filesystem::path> candidate = [&]() -> Result<std::filesystem::path> {
        // Each cause gets its own context first, and the outer "next to executable" context is
        // added on top of it.
        if (!executable.ok()) return Report(executable.error()).context("Could not find path of current executable");
        // A path such as "/" has no file name, so both parts must be present before its parent is
        // taken.
        if (!executable->has_filename() || !executable->has_parent_path()) {
            return Report("Could not determine parent directory of executable");
        }
        return executable->parent_path() / "scripts";
    }();
    return std::move(candidate).context("Failed to find scripts directory next to executable");
}

Result<std::filesystem::path> in_working_directory(const Result<std::filesystem::path>& working_directory) {
    if (!working_directory.ok()) {
        return Report(working_directory.error())
            .context("Could not get current working directory")
            .context("Failed to find scripts directory in current working directory");
    }
    return *working_directory / "scripts";
}

Result<std::filesystem::path> search(const std::optional<std::string>& named,
                                     const Result<std::filesystem::path>& executable,
                                     const Result<std::filesystem::path>& working_directory) {
    if (named) {
        // The named directory is used as given; when it is missing, the search does not fall back
        // to the other candidates.
        if (path_exists(*named)) return std::filesystem::path(*named);
        return Report("Given R script directory not found: " + *named);
    }
    std::vector<std::filesystem::path> tried;
    // The order matters: the candidate beside the executable is tried before the working
    // directory, and the first that exists is returned.
    for (const Result<std::filesystem::path>& candidate :
         {beside_executable(executable), in_working_directory(working_directory)}) {
        if (!candidate.ok()) {
            MELTOVA_WARN("Error checking scripts directory", log::kv("error", candidate.error().one_line()));
            continue;
        }
        if (path_exists(*candidate)) return *candidate;
        MELTOVA_DEBUG("Scripts directory not found", log::kv("path", meltova::quoted(candidate->string())));
        tried.push_back(*candidate);
    }
    // Only candidates that could be formed are listed, so when both fail the message shows "[]".
    std::string listed;
    for (const std::filesystem::path& path : tried) {
        if (!listed.empty()) listed += ", ";
        listed += meltova::quoted(path.string());
    }
    return Report(fmt::format("Could not find R scripts directory. Tried the following paths: [{}]", listed))
        .suggestion(
            "You can set the R script directory using the --r-script-dir option or the R_SCRIPT_DIR environment "
            "variable.");
}

}  // namespace

Result<std::filesystem::path> locate_scripts_dir(const std::optional<std::string>& named,
                                                 const Result<std::filesystem::path>& executable,
                                                 const Result<std::filesystem::path>& working_directory) {
    return search(named, executable, working_directory).context("Failed to find R scripts directory");
}

}  // namespace meltova::mbias
