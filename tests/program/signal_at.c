// Preloaded into a run of the program: another process sends the program a signal, once, on the thread that reaches
// the chosen point, and the preload returns only after the signal was handled. Points:
//   start   the program names its main thread, before it reads its command line
//   create  the program creates its first temporary file (`.meltova-*`), while it works
//   step N  right after the N-th rename, or unlink of a file that is not a temporary: the steps of a commit
//   sync    right after the first fdatasync of a temporary, by the program or htslib, before the commit's steps
//   folder  right after the first fsync of a folder, which the commit makes after its last rename
// Environment: SIGNAL_AT="start SIGNAL", "create SIGNAL", "step N SIGNAL", "sync SIGNAL" or "folder SIGNAL". Writes
// "signal-at: sent" to standard error as it sends.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "preload_files.h"

enum Point { kNone, kStart, kCreate, kStep, kSync, kFolder };

static enum Point point_wanted = kNone;
static int step_wanted;
static int signal_wanted;
static int steps;
static int sent;

__attribute__((constructor)) static void read_setting(void) {
    const char* setting = getenv("SIGNAL_AT");
    if (setting == NULL) return;
    if (sscanf(setting, "start %d", &signal_wanted) == 1) point_wanted = kStart;
    if (sscanf(setting, "create %d", &signal_wanted) == 1) point_wanted = kCreate;
    if (sscanf(setting, "step %d %d", &step_wanted, &signal_wanted) == 2) point_wanted = kStep;
    if (sscanf(setting, "sync %d", &signal_wanted) == 1) point_wanted = kSync;
    if (sscanf(setting, "folder %d", &signal_wanted) == 1) point_wanted = kFolder;
}

// The signal comes from a child process, as from `kill`, aimed at the calling thread so that it is handled before
// this returns: the wait for the child is interrupted by it.
static void send_signal(void) {
    if (__atomic_exchange_n(&sent, 1, __ATOMIC_SEQ_CST) != 0) return;
    static const char note[] = "signal-at: sent\n";
    if (write(STDERR_FILENO, note, sizeof note - 1) < 0) return;
    const pid_t process = getpid();
    const pid_t thread = (pid_t)syscall(SYS_gettid);
    const pid_t child = fork();
    if (child == 0) {
        syscall(SYS_tgkill, process, thread, signal_wanted);
        _exit(0);
    }
    while (child > 0 && waitpid(child, NULL, 0) < 0 && errno == EINTR) {
    }
}

static void count_step(void) {
    if (point_wanted == kStep && __atomic_add_fetch(&steps, 1, __ATOMIC_SEQ_CST) == step_wanted) send_signal();
}

int pthread_setname_np(pthread_t thread, const char* name) {
    int (*next)(pthread_t, const char*);
    *(void**)&next = dlsym(RTLD_NEXT, "pthread_setname_np");
    const int result = next(thread, name);
    if (point_wanted == kStart && strcmp(name, "main") == 0) send_signal();
    return result;
}

int open(const char* path, int flags, ...) {
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0) {
        va_list arguments;
        va_start(arguments, flags);
        mode = (mode_t)va_arg(arguments, int);
        va_end(arguments);
    }
    int (*next)(const char*, int, ...);
    *(void**)&next = dlsym(RTLD_NEXT, "open");
    const int result = next(path, flags, mode);
    if (result >= 0 && point_wanted == kCreate && (flags & O_CREAT) != 0 && is_temporary(path)) send_signal();
    return result;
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

int fdatasync(int fd) {
    int (*next)(int);
    *(void**)&next = dlsym(RTLD_NEXT, "fdatasync");
    const int result = next(fd);
    if (point_wanted == kSync && is_temporary_fd(fd)) send_signal();
    return result;
}

int fsync(int fd) {
    int (*next)(int);
    *(void**)&next = dlsym(RTLD_NEXT, "fsync");
    const int result = next(fd);
    if (point_wanted == kFolder && is_folder_fd(fd)) send_signal();
    return result;
}
