#pragma once

#include <string>
#include <vector>

#include "utils/result.hpp"

namespace meltova {

// Renames and removes files so that either every step takes effect or none does, whatever makes a step fail.
//
// Each file that a step will replace or remove is kept first: a hidden hard link to it, or, where the file system
// makes none, the file itself renamed aside. A failed step undoes the steps before it in reverse order: every name
// gets its kept file back, and a name that had none is removed again. Once every step took effect, `finish` removes
// the kept files; a transaction destroyed unfinished is rolled back.
//
// Not thread-safe: one owner. The caller holds terminating signals back for the transaction's life.
class FileTransaction {
  public:
    FileTransaction() = default;
    FileTransaction(const FileTransaction&) = delete;
    FileTransaction& operator=(const FileTransaction&) = delete;
    ~FileTransaction();

    // Keeps the file `path`, if it exists, under the hidden name `kept` in the same folder. Errors: "Could not replace
    // `{path}`" over the OS error.
    Status keep(const std::string& path, const std::string& kept);

    // Removes `path`, kept before; nothing to do when it does not exist. Errors: "Could not remove the old index
    // `{path}`" over the OS error.
    Status remove(const std::string& path);

    // Renames `from` over `to`, kept before when it exists. Errors: "Could not rename `{from}` to `{to}`" over the OS
    // error.
    Status rename(const std::string& from, const std::string& to);

    // Every step took effect: removes the kept files. One that cannot be removed is left and named at WARN, with the
    // file it kept and the cause.
    void finish() noexcept;

    // Undoes every step, the last first. Gives the first failure to restore a name, with a note for each kept file
    // left in place of its name.
    Status roll_back();

  private:
    struct Kept {
        std::string path;
        std::string kept;
        bool aside;     // renamed aside rather than linked
        bool stranded;  // could not be put back: left in place for the user
    };
    Kept* kept_for(const std::string& path) noexcept;

    std::vector<Kept> kept_;
    std::vector<std::string> changed_;  // the names the steps changed, in order
};

}  // namespace meltova
