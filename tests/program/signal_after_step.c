// Preloaded into a run of the program: sends the process a signal right after its N-th rename, or unlink of a file
// that is not a temporary, so that a test can interrupt a commit between any two of its steps.
// Environment: SIGNAL_AFTER_STEP="N SIGNAL".
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int step_wanted;
static int signal_wanted;
static int steps;

__attribute__((constructor)) static void read_setting(void) {
    const char* setting = getenv("SIGNAL_AFTER_STEP");
    if (setting == NULL || sscanf(setting, "%d %d", &step_wanted, &signal_wanted) != 2) step_wanted = 0;
}

static void count_step(void) {
    if (step_wanted > 0 && __atomic_add_fetch(&steps, 1, __ATOMIC_SEQ_CST) == step_wanted) {
        kill(getpid(), signal_wanted);
    }
}

static int is_temporary(const char* path) {
    const char* slash = strrchr(path, '/');
    return strncmp(slash != NULL ? slash + 1 : path, ".meltova-", 9) == 0;
}

int rename(const char* from, const char* to) {
    int (*next)(const char*, const char*);
    *(void**)&next = dlsym(RTLD_NEXT, "rename");
    const int result = next(from, to);
    count_step();
    return result;
}

int unlink(const char* path) {
    int (*next)(const char*);
    *(void**)&next = dlsym(RTLD_NEXT, "unlink");
    const int result = next(path);
    if (!is_temporary(path)) count_step();
    return result;
}
