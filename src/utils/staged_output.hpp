#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/index_family.hpp"
#include "utils/result.hpp"

namespace meltova {

// The one way the program writes an output file. Where the data goes depends on what the path names:
//
// - "-": standard output, written directly.
// - a regular file, or nothing yet: the data is written under the temporary name `.meltova-<pid>-<n>.<name>` in the
//   same directory and renamed to the path only by `commit`, after the writer closed it and checked the close. Until
//   then the path is left untouched; an output dropped without `commit` removes its temporary files, and a signal
//   that ends the process (`install_staged_output_cleanup`), unless ignored, removes those of every live output
//   first. A signal that arrives while a commit removes and renames is held back until the commit has ended,
//   so that the outputs are all old or all new. The temporary name keeps only the end of a name too long for it.
// - an existing file that is not a regular file (device, FIFO, socket): written in place, never renamed over,
//   unlinked or truncated by a rename; no companion is written beside it.
// - a symbolic link: followed to the file it points to, also when that file does not exist yet; the temporary and
//   the companions go beside that file and the link stays a link. Links through /proc (/dev/stdout, /dev/fd/N)
//   name an open descriptor and are written in place.
//
// Companions are files that htslib writes next to the data under a suffix of its name (".tbi", ".csi"):
// `companion(".tbi")` names the temporary one, renamed to target + ".tbi" by `commit`. The index family of the output
// names every index that htslib, bcftools, samtools or tabix would find beside it: `commit` removes those this run
// does not write, beside the path as given and beside the file its links lead to, so that no name of a replaced file
// stands beside an index of its earlier version.
//
// Thread safety: one owner thread at a time; the cleanup registry is shared by all and safe from signal handlers.
class StagedOutput {
  public:
    enum class Mode : unsigned char { StandardOutput, InPlace, Staged };

    // Decides how `path` is written and reserves a temporary name. Fails when the path names a loop of links, when
    // its name is longer than its folder allows, or when the registry of temporary files is full.
    static Result<StagedOutput> create(const std::string& path, IndexFamily indexes = IndexFamily::None);

    StagedOutput(StagedOutput&& other) noexcept;
    StagedOutput& operator=(StagedOutput&& other) noexcept;
    StagedOutput(const StagedOutput&) = delete;
    StagedOutput& operator=(const StagedOutput&) = delete;
    ~StagedOutput();

    // Where the writer writes: the temporary name, or the path itself when nothing is staged.
    const std::string& path() const noexcept { return write_path_; }
    // The path as given.
    const std::string& final_path() const noexcept { return final_path_; }
    Mode mode() const noexcept { return mode_; }
    bool staged() const noexcept { return mode_ == Mode::Staged; }

    // The path to write a companion file to (`path() + suffix`), registered for cleanup; none for standard output
    // and for an output written in place, which gets no companion (logged at WARN, once per output). Asking again
    // for one suffix gives the same path, so a writer can reserve its index before the work. Fails when the name of
    // the index beside the target is longer than its folder allows.
    Result<std::optional<std::string>> companion(std::string_view suffix);

    // Checks that the commit can replace the target and remove its old indexes: none of them is a directory, and
    // this process may replace or remove each that exists (write access to its folder and, in a folder with the
    // sticky bit, ownership of the file or the folder). Nothing to check unless staged.
    Status check_commit() const;

    // Checks as `check_commit`, removes the old indexes, renames the data, then renames the new companions, so that
    // no data file stands beside an index of another version; the mode of a replaced file is kept. Terminating
    // signals are held back meanwhile. Nothing to do unless staged. Errors: "Could not move the new `{path as given}`
    // into place" over the failed step with the OS error.
    Status commit();

  private:
    StagedOutput(std::string final_path, std::string target, std::string write_path, Mode mode,
                 IndexFamily indexes) noexcept
        : final_path_(std::move(final_path)),
          target_(std::move(target)),
          write_path_(std::move(write_path)),
          mode_(mode),
          indexes_(indexes) {}
    void discard() noexcept;
    // The index paths a commit removes or replaces: those of the family beside the path as given and beside the
    // target, and those this run writes.
    std::vector<std::string> old_indexes() const;
    Status move_into_place();

    std::string final_path_;
    std::string target_;  // the file the data ends up in: the path with its links followed
    std::string write_path_;
    Mode mode_;
    IndexFamily indexes_;
    bool warned_ = false;
    std::vector<std::string> suffixes_;
    std::vector<int> slots_;  // registry slots of the data and its companions, in that order
};

// Commits the closed outputs of one run, in the order given; call it only once every output of the run has closed.
// Every output is checked before the first is renamed, so that a commit that must fail replaces nothing, and
// terminating signals are held back from the first removal to the last rename. Stops at the first failure.
Status commit_outputs(std::initializer_list<StagedOutput*> outputs);

// The file that an output `path` is written to: the path with its links followed, also a link to nothing yet; the
// path itself for standard output ("-") and for a file written in place.
Result<std::string> output_target(const std::string& path);

// The indexes of `family` that a commit of the output `path` removes: beside the path as given and, for a link,
// beside the file it leads to. None for standard output and for a file written in place.
Result<std::vector<std::string>> removed_indexes(const std::string& path, IndexFamily family);

// Checks, before a long run, that the output `path` could be created: for a staged output, that the nearest existing
// directory above it is a writable directory with free space. Errors carry the OS error and name that directory.
Status check_output_writable(const std::string& path);

}  // namespace meltova
