// Preloaded into a run of the program: fails its N-th link, rename, or unlink of a file that is not a temporary, with
// the given error number, so that a test can break a commit at any of its steps; or fails every unlink of a hidden
// file (a temporary, or an old file kept during a commit); or fails every fdatasync of a hidden file (whoever syncs
// it, htslib too), or every fsync of a folder, which the commit makes before its first and after its last rename.
// Environment: FAIL_STEP="N ERRNO", FAIL_STEP="hidden ERRNO", FAIL_STEP="fdatasync ERRNO" or FAIL_STEP="fsync ERRNO".
// Syncs are not counted as steps. At exit the first prints "fail_step: K steps" to standard error, K being the steps
// counted.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "preload_files.h"

static int step_wanted;
static int error_wanted;
static int steps;
static int hidden_fail;
static int file_sync_fail;
static int folder_sync_fail;

__attribute__((constructor)) static void read_setting(void) {
    const char* setting = getenv("FAIL_STEP");
    if (setting == NULL) return;
    if (sscanf(setting, "hidden %d", &error_wanted) == 1) {
        hidden_fail = 1;
    } else if (sscanf(setting, "fdatasync %d", &error_wanted) == 1) {
        file_sync_fail = 1;
    } else if (sscanf(setting, "fsync %d", &error_wanted) == 1) {
        folder_sync_fail = 1;
    } else if (sscanf(setting, "%d %d", &step_wanted, &error_wanted) != 2) {
        step_wanted = 0;
    }
}

__attribute__((destructor)) static void report_steps(void) {
    if (step_wanted > 0) fprintf(stderr, "fail_step: %d steps\n", __atomic_load_n(&steps, __ATOMIC_SEQ_CST));
}

// Whether this step is the one to fail.
static int fails(void) {
    return step_wanted > 0 && __atomic_add_fetch(&steps, 1, __ATOMIC_SEQ_CST) == step_wanted;
}

int link(const char* from, const char* to) {
    if (fails()) {
        errno = error_wanted;
        return -1;
    }
    int (*next)(const char*, const char*);
    *(void**)&next = dlsym(RTLD_NEXT, "link");
    return next(from, to);
}

int rename(const char* from, const char* to) {
    if (fails()) {
        errno = error_wanted;
        return -1;
    }
    int (*next)(const char*, const char*);
    *(void**)&next = dlsym(RTLD_NEXT, "rename");
    return next(from, to);
}

int unlink(const char* path) {
    if (is_temporary(path) ? hidden_fail : fails()) {
        errno = error_wanted;
        return -1;
    }
    int (*next)(const char*);
    *(void**)&next = dlsym(RTLD_NEXT, "unlink");
    return next(path);
}

int fdatasync(int fd) {
    if (file_sync_fail && is_temporary_fd(fd)) {
        errno = error_wanted;
        return -1;
    }
    int (*next)(int);
    *(void**)&next = dlsym(RTLD_NEXT, "fdatasync");
    return next(fd);
}

int fsync(int fd) {
    if (folder_sync_fail && is_folder_fd(fd)) {
        errno = error_wanted;
        return -1;
    }
    int (*next)(int);
    *(void**)&next = dlsym(RTLD_NEXT, "fsync");
    return next(fd);
}
