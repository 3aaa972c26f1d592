// What the preloads tell of the files the program touches: the hidden names of its temporaries and of the old files a
// commit keeps (`.meltova-<pid>-<n>.<name>`), and its folders.
#pragma once

#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static inline int is_temporary(const char* path) {
    const char* slash = strrchr(path, '/');
    return strncmp(slash != NULL ? slash + 1 : path, ".meltova-", 9) == 0;
}

// Whether the file open as `fd` has a hidden name.
static inline int is_temporary_fd(int fd) {
    char link[64];
    char path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, path, sizeof path - 1);
    if (length < 0) return 0;
    path[length] = '\0';
    return is_temporary(path);
}

static inline int is_folder_fd(int fd) {
    struct stat info;
    return fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
}
