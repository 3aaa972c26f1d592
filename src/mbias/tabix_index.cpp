/*
 * Creates a BED file's tabix index on demand by running tabix as a child process. The run is
 * skipped when the ".tbi" file already exists, and afterwards the code checks that the index was
 * written. A launch failure, an unsuccessful exit and a missing output each give a distinct
 * report, and the public entry point wraps all of them once.
 */
#include "mbias/tabix_index.hpp"

#include <system_error>

#include <fmt/format.h>

#include "mbias/child_process.hpp"
#include "utils/logging.hpp"
#include "utils/utf8.hpp"

namespace meltova::mbias {

namespace {

constexpr std::string_view kLogTarget = "meltova::mbias";

bool path_exists(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

// The BED path as tabix's argument: a relative path that begins with '-' would read as an option.
std::string path_argument(const std::filesystem::path& path) {
    const std::string text = path.string();
    // For example, "-x.bed" becomes "./-x.bed". Absolute paths begin with '/' and pass through
    // unchanged.
    return text.starts_with('-') ? "./" + text : text;
}

Status create_index(const std::filesystem::path& bed_file, const std::string& tabix) {
    const std::optional<std::filesystem::path> index = tabix_index_path(bed_file);
    if (!index) {
        return Report("Failed to get file name from BED file").note("Make sure the BED file exists and is accessible");
    }
    // An index that already exists is reused as it is; its age is not compared with the BED
    // file's.
    if (path_exists(*index)) return success();

    auto status = run_child(tabix, {"-p", "bed", path_argument(bed_file)});
    if (!status.ok()) {
        Report report = std::move(status).error().context("Failed to execute `tabix` to create index");
        // The program path is noted only when a name other than the default was given; the PATH
        // suggestion is added in every case.
        if (tabix != "tabix") report.note(fmt::format("Using executable at `{}`", tabix));
        return std::move(report).suggestion("Make sure tabix is installed and in your PATH");
    }
    // A tabix that launched but exited unsuccessfully is reported by its status text.
    if (!status->success()) return Report("Tabix exited with status: " + status->to_string());
    // A successful exit alone does not show that the index exists at the path tabix_index_path
    // computes.
    if (!path_exists(*index))
        return Report("Tabix index file not found after creating it: " + meltova::quoted(index->string()));
    MELTOVA_INFO("Created tabix index file", log::kv("path", meltova::quoted(index->string())));
    return success();
}

}  // namespace

std::optional<std::filesystem::path> tabix_index_path(const std::filesystem::path& bed_file) {
    const std::filesystem::path name = bed_file.filename();
    // "." and ".." as the last component name a directory, so no index path is formed. For
    // example, "data/reads.bed.gz" gives "data/reads.bed.gz.tbi".
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    return std::filesystem::path(bed_file).replace_filename(name.string() + ".tbi");
}

Status ensure_tabix_index_exists(const std::filesystem::path& bed_file, const std::string& tabix) {
    return create_index(bed_file, tabix).context("Failed to create tabix index file");
}

}  // namespace meltova::mbias
