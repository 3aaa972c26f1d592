// Preloaded into a run of the program: fails its N-th link, rename, or unlink of a file that is not a temporary, with
// the given error number, so that a test can break a commit at any of its steps; or fails every unlink of a hidden
// file (a temporary, or an old file kept during a commit).
// Environment: FAIL_STEP="N ERRNO", or FAIL_STEP="hidden ERRNO". At exit the first prints "fail_step: K steps" to
// standard error, K being the steps counted.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int step_wanted;
static int error_wanted;
static int steps;
static int hidden_fail;

__attribute__((constructor)) static void read_setting(void) {
    const char* setting = getenv("FAIL_STEP");
    if (setting == NULL) return;
    if (sscanf(setting, "hidden %d", &error_wanted) == 1) {
        hidden_fail = 1;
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

static int is_temporary(const char* path) {
    const char* slash = strrchr(path, '/');
    return strncmp(slash != NULL ? slash + 1 : path, ".meltova-", 9) == 0;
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
