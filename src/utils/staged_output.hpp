#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/index_family.hpp"
#include "utils/result.hpp"

namespace meltova {

class FileTransaction;
class FolderSync;

// The one way the program writes an output file. Where the data goes depends on what the path names:
//
// - "-": standard output, written directly.
// - a regular file, or nothing yet: the data is written under the temporary name `.meltova-<pid>-<n>.<name>` in the
//   same directory and renamed to the path only by `commit`, after the writer closed it and checked the close; the
//   commit syncs it to disk first and its folder after the rename, with the folders made for it
//   (`sync_made_folders`), each into the folder above. Until then the path is left untouched; an output
//   dropped without `commit` removes its temporary files, and a signal that ends the process
//   (`install_staged_output_cleanup`), unless ignored, removes those of every live output first. A signal that
//   arrives while a commit removes and renames is held back until the commit has ended, so that the outputs are all
//   old or all new. The temporary name keeps only as much of the end of the name as fits, with room for a companion's
//   suffix, within the folder's name limit and the path limit.
// - an existing file that is not a regular file (device, FIFO, socket): written in place, never renamed over,
//   unlinked or truncated by a rename; no companion is written beside it.
// - a symbolic link: followed to the file it points to, also when that file does not exist yet; the temporary and
//   the companions go beside that file and the link stays a link. Links through /proc (/dev/stdout, /dev/fd/N)
//   name an open descriptor and are written in place.
//
// Companions are files that htslib writes next to the data under a suffix of its name (".tbi", ".csi"):
// `companion(".tbi")` names the temporary one, renamed to target + ".tbi" by `commit`. The index family of the output
// names every index that htslib, bcftools, samtools or tabix would find beside it (`index_paths`): `commit` removes
// those this run does not write, beside the path as given, each link it passes through and the file they lead to, so
// that no name of a replaced file stands beside an index of its earlier version.
//
// Thread safety: one owner thread at a time; the cleanup registry is shared by all and safe from signal handlers.
class StagedOutput {
  public:
    enum class Mode : unsigned char { StandardOutput, InPlace, Staged };

    // Decides how `path` is written and reserves a temporary name. Fails when the path names a loop of links, when
    // a name of the file it leads to is longer than its folder allows or the whole path longer than the path limit,
    // when a folder of the file or of an old index leaves no room for the hidden names of the commit, or when the
    // registry of temporary files is full. Errors: "Could not create `{path as given}`".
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
    // the index beside the target is longer than its folder allows, or its path longer than the path limit. Errors:
    // "Could not create the index `{index}`".
    Result<std::optional<std::string>> companion(std::string_view suffix);

    // Checks that the commit can replace the target and remove its old indexes: none of them is a directory, and
    // this process may replace or remove each that exists (write access to its folder and, in a folder with the
    // sticky bit, ownership of the file or the folder). Nothing to check unless staged.
    Status check_commit() const;

    // Commits this output alone, as `commit_outputs`.
    Status commit();

    // The folders made above the path for this output (`make_output_folders`), from the outermost, which the commit
    // syncs each into the folder above it, so that a crash after the commit cannot lose them.
    void sync_made_folders(std::vector<std::string> folders) { made_folders_ = std::move(folders); }

  private:
    StagedOutput(std::string final_path, std::string target, std::string write_path, Mode mode,
                 IndexFamily indexes) noexcept
        : final_path_(std::move(final_path)),
          target_(std::move(target)),
          write_path_(std::move(write_path)),
          mode_(mode),
          indexes_(indexes) {}
    void discard() noexcept;
    Report failed(Report cause) const;
    // The index paths a commit removes or replaces: those of the family beside every name of the output (the path as
    // given, each link it passes through, the target), and those this run writes.
    std::vector<std::string> old_indexes() const;
    // The files a commit replaces or removes: the target, then the old indexes.
    std::vector<std::string> replaced() const;
    // Syncs the data and each companion to disk (fdatasync), whatever wrote them.
    Status sync_written() const;
    // Syncs the folder of every name of the output (fsync), where the commit renamed and removed files, then the
    // folder above each folder made for the output, from the innermost, each unless `folders` synced it already.
    Status sync_folders(FolderSync& folders) const;
    Status keep_replaced(FileTransaction& transaction) const;
    Status move_into_place(FileTransaction& transaction);
    void committed() noexcept;
    friend Status commit_outputs(std::initializer_list<StagedOutput*> outputs);

    std::string final_path_;
    std::string target_;                     // the file the data ends up in: the path with its links followed
    std::vector<std::string> names_;         // the path as given, each link it passes through, and the target
    std::vector<std::string> made_folders_;  // the folders made above the target for it, from the outermost
    std::string write_path_;
    Mode mode_;
    IndexFamily indexes_;
    bool warned_ = false;
    std::vector<std::string> suffixes_;
    std::vector<int> slots_;  // registry slots of the data and its companions, in that order
};

// Commits the closed outputs of one run, in the order given; call it only once every output of the run has closed.
// Every output is checked first (as `check_commit`), for a clear error in the usual cases, and every data file and
// companion is synced to disk (fdatasync), so that no name is ever given to a file whose data a crash could lose.
// Then, with terminating signals held back, every file to be replaced or removed is kept under a hidden name, and
// output by output the old indexes are removed, the data renamed over the target and the new companions beside it, so
// that no data file stands beside an index of another version; a replaced file keeps its mode. Last, each folder where
// files were renamed or removed, and each folder that holds one made for an output (`sync_made_folders`), is synced
// once however it is named (fsync), which makes the renames and the made folders durable. A file is opened for writing
// to be synced when it may not be read; one that may be neither read nor written, and a folder that may not be read,
// are not synced. The first step that fails, for any cause, puts every kept file back and removes the new ones: the
// outputs are all old or all new. Nothing to do, and nothing synced, for standard output and outputs written in place.
// Errors: "Could not move the new `{path as given}` into place" over the failed step with the OS error ("Could not
// sync `{file or folder}`" for a sync), with a note for any earlier file that could not be put back, naming where it
// was kept.
Status commit_outputs(std::initializer_list<StagedOutput*> outputs);

// The file that an output `path` is written to: the path with its links followed, also a link to nothing yet; the
// path itself for standard output ("-") and for a file written in place.
Result<std::string> output_target(const std::string& path);

// Every name of the file that `path` leads to: the path as given, each symbolic link it passes through (a relative
// link's target spelt from the link's folder) and the file the last one names, also one that does not exist yet. The
// path alone for standard output ("-") and for a file written in place.
Result<std::vector<std::string>> link_names(const std::string& path);

// The indexes of `family` that a commit of the output `path` removes: beside every name `link_names` gives. None for
// standard output and for a file written in place.
Result<std::vector<std::string>> removed_indexes(const std::string& path, IndexFamily family);

// Checks, before the work and before anything goes to standard output, that the output `path` fits the file
// system's limits as `create` and `companion` check them: every name of the file it leads to and of the index `index`
// (a companion's suffix; empty for none) within its folder's name limit, each path within the path limit, and room
// for the hidden names of the commit beside the file and beside the old indexes of `indexes`. Nothing is created;
// nothing to check for standard output and a file written in place. Errors as `create` and `companion`.
Status check_output_limits(const std::string& path, IndexFamily indexes = IndexFamily::None,
                           std::string_view index = {});

// Checks, before a long run, that the output `path` could be created: for a staged output, that the nearest existing
// directory above it is a writable directory with free space. Errors carry the OS error and name that directory.
Status check_output_writable(const std::string& path);

}  // namespace meltova
