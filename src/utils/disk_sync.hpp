#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

#include "utils/result.hpp"

namespace meltova {

// Syncs the data of the written file `path` to disk (fdatasync), so that it survives a crash. The file is opened for
// reading, or for writing when it may not be read (a umask that takes the owner's read bit): a file that this process
// may neither read nor write is not synced, and a missing one is left to its rename to report. Retries when
// interrupted; a file system that cannot sync (EINVAL, ENOTSUP) has nothing to do, as htslib's writer takes it.
// Errors: "Could not sync `{path}`" over the OS error.
Status sync_file_data(const std::string& path);

// Syncs the entries of folders to disk (fsync), each folder once however it is named: folders are told apart by device
// and inode, as the output checks tell files apart. A folder that this process may write but not read cannot be opened
// to sync and is skipped.
//
// Thread safety: one owner thread.
class FolderSync {
  public:
    // Syncs `folder` unless it was synced already. Errors: "Could not sync `{folder}`" over the OS error.
    Status sync(const std::string& folder);

  private:
    struct Synced {
        dev_t device;
        ino_t inode;
        bool operator==(const Synced&) const = default;
    };
    std::vector<Synced> synced_;
};

}  // namespace meltova
